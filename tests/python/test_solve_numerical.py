"""solve_numerical, CertifiedSolution and the homotopy road of solve: the
real endpoints against SymPy's solutions (pinned, 50 digits), enclosures
that contain them, the refusals and the path budget."""

import json
import os
from decimal import Decimal

import pytest

import tessaryn as T

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "test_solve_numerical_reference.json")) as f:
    CASES = json.load(f)["cases"]


def build(pool, case):
    syms = {n: pool.symbol(n) for n in case["vars"]}
    return [eval(t, {"__builtins__": {}}, dict(syms)) for t in case["equations"]], [syms[n] for n in case["vars"]]


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_endpoints_and_enclosures(case):
    pool = T.ExprPool()
    eqs, vs = build(pool, case)
    got = T.solve_numerical(eqs, vs)
    want = [[Decimal(v) for v in t] for t in case["real"]]
    assert len(got) == len(want)
    # Sorted by coordinates, as the reference.
    assert [s.coordinates for s in got] == sorted(s.coordinates for s in got)
    for s, w in zip(got, want):
        assert s.coordinates == pytest.approx([float(v) for v in w], abs=1e-10)
        assert s.max_residual < 1e-9
        assert s.smale_certified
        assert s.smale_alpha is not None and s.smale_alpha >= 0
        enc = s.enclosures()
        assert len(enc) == len(vs)
        for ball, root in zip(enc, w):
            assert Decimal(ball.lo) <= root <= Decimal(ball.hi)
            assert ball.rad < 1e-8
        assert s.to_dict() == dict(zip(vs, s.coordinates))
        assert repr(s).startswith("CertifiedSolution(residual=") and repr(s).endswith("certified=true)")
    # The homotopy road of solve gives the same points as dicts of floats.
    via_solve = T.solve(eqs, vs, method="homotopy")
    assert [[d[v] for v in vs] for d in via_solve] == [s.coordinates for s in got]


def test_singular_root_is_not_certified():
    pool = T.ExprPool()
    x = pool.symbol("x")
    got = T.solve_numerical([(x - 1) ** 2], [x])
    assert len(got) == 1
    (s,) = got
    assert s.coordinates[0] == pytest.approx(1.0, abs=1e-6)
    assert not s.smale_certified and s.enclosures() is None


def test_close_regular_roots_are_not_merged():
    # Roots 10^-5 and 10^-6 apart lie within the distance below which two
    # endpoints are taken for one root, but each is certified in a box of
    # its own: all stay, each in its enclosure. A derivative of 10^-6 at the
    # roots places them within 10^-8 from double residuals.
    from fractions import Fraction
    pool = T.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    for gap in (Fraction(1, 10**5), Fraction(1, 10**6)):
        g = pool.rational(gap.numerator, gap.denominator)
        roots = [Fraction(1), 1 + gap, Fraction(2)]
        got = T.solve_numerical([(x - 1) * (x - 1 - g) * (x - 2)], [x])
        assert len(got) == 3, (gap, [s.coordinates for s in got])
        for s, r in zip(got, roots):
            assert abs(Fraction(s.coordinates[0]) - r) < Fraction(1, 10**8)
            assert s.smale_certified
            (ball,) = s.enclosures()
            assert Decimal(ball.lo) <= Decimal(r.numerator) / Decimal(r.denominator) <= Decimal(ball.hi)
        via_solve = T.solve([(x - 1) * (x - 1 - g) * (x - 2)], [x], numeric=True)
        assert len(via_solve) == 3
    # The same in a system of two unknowns.
    g = pool.rational(1, 10**6)
    got = T.solve_numerical([(x - 1) * (x - 1 - g) * (x - 2), y - x], [x, y])
    assert len(got) == 3


def test_roots_too_close_to_separate_are_said_to_be_merged():
    # Roots 10^-8 and 10^-9 apart are closer than a refinement in doubles
    # places them: each answered point is one of the roots (mpmath.polyroots
    # at 60 digits), an enclosure holds a root, and when fewer points than
    # roots come out a warning says that close roots may be merged; when all
    # come out, no such warning.
    import warnings
    from fractions import Fraction
    import mpmath
    pool = T.ExprPool()
    x = pool.symbol("x")
    for gap in (Fraction(1, 10**8), Fraction(1, 10**9)):
        g = pool.rational(gap.numerator, gap.denominator)
        eq = (x - 1) * (x - 1 - g) * (x - 2)
        with mpmath.workdps(60):
            d = mpmath.mpf(gap.numerator) / gap.denominator
            roots = sorted(mpmath.re(r) for r in mpmath.polyroots([1, -(4 + d), 5 + 3 * d, -(2 + 2 * d)],
                                                                 maxsteps=200, extraprec=400))
        for call in (lambda: [s.coordinates[0] for s in T.solve_numerical([eq], [x])],
                     lambda: [s[x] for s in T.solve([eq], [x], method="homotopy")]):
            with warnings.catch_warnings(record=True) as seen:
                warnings.simplefilter("always")
                got = call()
            merged = [str(w.message) for w in seen if "may be merged" in str(w.message)]
            for v in got:
                assert min(abs(mpmath.mpf(v) - r) for r in roots) < 1e-7, (gap, got)
            assert len(got) <= len(roots)
            assert (len(got) < len(roots)) == bool(merged), (gap, got, merged)
        for s in T.solve_numerical([eq], [x]):
            if s.smale_certified:
                (ball,) = s.enclosures()
                assert any(Decimal(ball.lo) <= Decimal(str(r)) <= Decimal(ball.hi) for r in roots), (gap, ball)


def test_flat_polynomials_are_refined_to_their_roots():
    # Near 0 these polynomials are below the residual tolerance far from
    # their roots (x^3 - 10^-30 x is below 10^-12 all over |x| < 10^-4): each
    # value answered is a root, not a point where the residual is merely
    # small, and the domains are decided on the roots.
    import warnings
    from fractions import Fraction
    pool = T.ExprPool()
    e = pool.rational(1, 10**8)
    for domain, want in ((T.Domain.Positive, [Fraction(1, 10**8), 2]), (T.Domain.NonZero, [-Fraction(1, 10**8), Fraction(1, 10**8), 2])):
        x = pool.symbol("x", domain)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            got = sorted(d[x] for d in T.solve([(x - e) * (x + e) * (x - 2)], [x], numeric=True))
        assert len(got) == len(want), (domain, got)
        for g, w in zip(got, want):
            assert abs(Fraction(g) - w) <= abs(w) * Fraction(1, 10**9), (domain, got)
    x = pool.symbol("x")
    roots = [Fraction(0), Fraction(1, 10**15), -Fraction(1, 10**15)]
    for s in T.solve_numerical([x**3 - pool.rational(1, 10**30) * x], [x]):
        assert min(abs(Fraction(s.coordinates[0]) - r) for r in roots) < Fraction(1, 10**18), s.coordinates
    xp = pool.symbol("xp", T.Domain.Positive)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        got = [d[xp] for d in T.solve([xp**3 - pool.rational(1, 10**30) * xp], [xp], numeric=True)]
    assert len(got) == 1 and abs(Fraction(got[0]) - Fraction(1, 10**15)) < Fraction(1, 10**24), got


def test_roots_doubles_cannot_tell_apart_are_certified_from_the_exact_coefficients():
    # x^3 - 3x + 2 + c: for c = -10^-16 two real roots 1.15·10^-8 apart, for
    # c = +10^-16 a complex pair 5.8·10^-9 off the real line (in doubles both
    # are (x - 1)^2 (x + 2)); x^3 - 10^-30 x + 10^-50 has roots near ±10^-15
    # and 10^-20; (x^2 - 2x + 1 + 10^-18)(x^10 - 5x + 1) a pair 10^-9 off the
    # line beside two real roots; (x - 1)(x - 2)...(x - 10) + 10^-6 ten real
    # roots, most of whose paths fail. The real roots answered are those of
    # mpmath.polyroots at 60 digits, all of them and no other, each certified
    # in an enclosure that holds it; the roots that are not real are said to
    # be left out, and no solution is said to be missing.
    import warnings
    from fractions import Fraction
    import mpmath

    def times(a, b):
        out = [Fraction(0)] * (len(a) + len(b) - 1)
        for i, u in enumerate(a):
            for j, v in enumerate(b):
                out[i + j] += u * v
        return out

    pool = T.ExprPool()
    x = pool.symbol("x")
    tiny = Fraction(1, 10**16)
    polys = [[1, 0, -3, 2 - tiny], [1, 0, -3, 2 + tiny], [1, 0, -Fraction(1, 10**30), Fraction(1, 10**50)],
              times([1, -2, 1 + Fraction(1, 10**18)], [1] + [0] * 8 + [-5, 1])]
    wilkinson = [Fraction(1)]
    for k in range(1, 11):
        wilkinson = times(wilkinson, [1, -k])
    polys.append(wilkinson[:-1] + [wilkinson[-1] + Fraction(1, 10**6)])
    for coeffs in polys:
        coeffs = [Fraction(c) for c in coeffs]
        n = len(coeffs) - 1
        eq = sum(pool.rational(c.numerator, c.denominator) * x ** (n - k) for k, c in enumerate(coeffs) if c)
        with mpmath.workdps(60):
            roots = mpmath.polyroots([mpmath.mpf(c.numerator) / c.denominator for c in coeffs],
                                     maxsteps=400, extraprec=600)
            real = sorted(mpmath.re(r) for r in roots if abs(mpmath.im(r)) < mpmath.mpf(10) ** -40)
            texts = [mpmath.nstr(r, 55) for r in real]
        got = T.solve_numerical([eq], [x])
        assert len(got) == len(real), (coeffs, [s.coordinates for s in got])
        for s, r, text in zip(got, real, texts):
            assert abs(s.coordinates[0] - r) <= 1e-15 * abs(r), (coeffs, s.coordinates, r)
            assert s.smale_certified
            (ball,) = s.enclosures()
            assert Decimal(ball.lo) <= Decimal(text) <= Decimal(ball.hi), (coeffs, ball.lo, ball.hi, text)
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            answered = sorted(d[x] for d in T.solve([eq], [x], numeric=True))
        assert len(answered) == len(real) and all(abs(a - r) <= 1e-15 * abs(r) for a, r in zip(answered, real))
        left_out = len(roots) - len(real)
        assert any(f"left out {left_out} solution" in str(w.message) for w in seen) == (left_out > 0), \
            [str(w.message) for w in seen]
        assert not any("may be missing" in str(w.message) for w in seen), [str(w.message) for w in seen]
    # (3x - 1)^2 (x^18 - 3x + 1): the double root 1/3, answered without an
    # enclosure, beside the simple roots 1/3 + 8.6·10^-10 and 1.0429, each
    # certified (mpmath.polyroots of x^18 - 3x + 1).
    eq = (3 * x - 1) ** 2 * (x**18 - 3 * x + 1)
    with mpmath.workdps(60):
        simple = sorted(mpmath.re(r) for r in mpmath.polyroots([1] + [0] * 16 + [-3, 1], maxsteps=400, extraprec=600)
                        if abs(mpmath.im(r)) < mpmath.mpf(10) ** -40)
        want = [mpmath.mpf(1) / 3] + simple
    got = T.solve_numerical([eq], [x])
    assert len(got) == len(want), [s.coordinates for s in got]
    for s, r, certified in zip(got, want, (False, True, True)):
        assert abs(s.coordinates[0] - r) <= 1e-15 * abs(r), (s.coordinates, r)
        assert s.smale_certified == certified
        if certified:
            (ball,) = s.enclosures()
            assert Decimal(ball.lo) <= Decimal(mpmath.nstr(r, 55)) <= Decimal(ball.hi)


def test_real_roots_where_paths_meet_are_found_and_near_real_roots_stay_out():
    # Three real solutions, each where two of the six paths meet: their
    # endpoints end off the real line by far more than a regular root's,
    # yet Newton from their real parts reaches them. A root 1e-4 off the
    # line is no real root, however close.
    import warnings
    pool = T.ExprPool()
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    eqs = [x * x + y * y + z * z - 6, x * y * z - 2, x + y - z]
    want = sorted([(1.0, 1.0, 2.0), (1.0, -2.0, -1.0), (-2.0, 1.0, -1.0)])
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        got = T.solve(eqs, [x, y, z], method="homotopy")
    assert not [str(w.message) for w in seen if "not real" in str(w.message)]
    assert sorted((d[x], d[y], d[z]) for d in got) == [pytest.approx(w, abs=1e-5) for w in want]
    points = sorted(tuple(s.coordinates) for s in T.solve_numerical(eqs, [x, y, z]))
    assert points == [pytest.approx(w, abs=1e-5) for w in want]
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        assert T.solve([x * x + pool.rational(1, 10**8)], [x], method="homotopy") == []
        assert T.solve([(x - 1) ** 2 + pool.rational(1, 10**10)], [x], method="homotopy") == []
    assert len([w for w in seen if "not real" in str(w.message)]) == 2


def test_degree_three_falls_back_to_homotopy_with_numeric():
    pool = T.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(T.SolverError) as info:
        T.solve([x**3 - 2 * x - 5], [x])
    assert info.value.code == "E-SOLVE-002"
    (d,) = T.solve([x**3 - 2 * x - 5], [x], numeric=True)
    assert d[x] == pytest.approx(2.0945514815423265, rel=1e-14)


def test_refusals_and_budget():
    pool = T.ExprPool()
    x, y, z = pool.symbol("x"), pool.symbol("y"), pool.symbol("z")
    cubic = [x**3 - 1, y**3 - 2, z**3 - 3]
    with pytest.raises(T.HomotopyError) as info:
        T.solve_numerical(cubic, [x, y, z], max_bezout_paths=26)
    assert info.value.code == "E-HOMOTOPY-002"
    assert str(info.value).startswith(
        "[E-HOMOTOPY-002] Bézout path budget 27 exceeds max_bezout_paths — use mixed-volume starts for "
        "large sparse systems")
    assert info.value.remediation == ("raise the path cap with solve_numerical(equations, vars, max_bezout_paths=...), "
                                      "or solve the system exactly with solve(equations, vars)")
    assert len(T.solve_numerical(cubic, [x, y, z], max_bezout_paths=27)) == 1
    with pytest.raises(T.SolverError) as info:
        T.solve_numerical([x - 1, x + 1], [x])
    assert info.value.code == "E-SOLVE-003"
    with pytest.raises(ValueError, match="^precision out of range$"):
        T.solve_numerical([x - 1], [x], certify_prec_bits=0)
    with pytest.raises(ValueError, match="^solve_numerical requires at least one equation and one variable$"):
        T.solve_numerical([], [x])
    assert T.solve_numerical([x**2 + 1], [x]) == []
    # A constant equation gets the start equation x - 1 and no path ends real.
    with pytest.raises(T.SolverError) as info:
        T.solve_numerical([pool.func("sin", [x])], [x])
    assert info.value.code == "E-SOLVE-001"


def test_certification_precision():
    pool = T.ExprPool()
    x = pool.symbol("x")
    for bits in (53, 200):
        (s,) = [r for r in T.solve_numerical([x**2 - 2], [x], certify_prec_bits=bits) if r.coordinates[0] > 0]
        assert s.smale_certified
        (b,) = s.enclosures()
        assert Decimal(b.lo) <= Decimal("1.4142135623730950488016887242096980785696718753769") <= Decimal(b.hi)


def test_katsura6_finds_every_real_solution():
    # katsura-6 is in shape position: its real solutions are the real roots
    # of the univariate of its lex basis (32), counted by real_roots.
    # Paths that jump onto another path's real root are tracked again.
    pool = T.ExprPool()
    n = 6
    v = [pool.symbol(f"x{i}") for i in range(n + 1)]
    eqs = [pool.add([v[0]] + [2 * v[i] for i in range(1, n + 1)]) - 1]
    for m in range(n):
        terms = [v[abs(l)] * v[abs(m - l)] for l in range(-n, n + 1) if abs(l) <= n and abs(m - l) <= n]
        eqs.append(pool.add(terms) - v[m])
    got = T.solve_numerical(eqs, v)
    basis = T.GroebnerBasis.compute(eqs, v, order="lex")
    assert len(basis) == n + 1
    (univariate,) = basis.eliminate(v[:-1]).to_exprs()
    roots = T.real_roots(univariate, v[-1])
    assert len(got) == len(roots) == 32
    assert all(s.smale_certified for s in got)
    for s, r in zip(sorted(got, key=lambda s: s.coordinates[-1]), roots):
        assert r.lo <= s.coordinates[-1] <= r.hi or abs(s.coordinates[-1] - r.lo) < 1e-12


def test_sparse_systems_are_budgeted_by_their_mixed_volume():
    pool = T.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    # Bézout number 9, mixed volume 3: three roots in the torus, one real.
    sparse = [x**2 * y - 1, x * y**2 - 1]
    with pytest.raises(T.HomotopyError) as info:
        T.solve_numerical(sparse, [x, y], max_bezout_paths=2)
    assert info.value.code == "E-HOMOTOPY-002"
    assert str(info.value).startswith("[E-HOMOTOPY-002] Bézout path budget 3 exceeds")
    # Within the mixed volume: the three paths of the start cells are
    # followed, far below the nine of the total-degree start system.
    (root,) = T.solve_numerical(sparse, [x, y], max_bezout_paths=3)
    assert root.coordinates == pytest.approx([1.0, 1.0], abs=1e-12)
    assert root.smale_certified
    # The same system in three variables is not deficient: its Bézout
    # number 9 is what the budget meets.
    z = pool.symbol("z")
    with pytest.raises(T.HomotopyError) as info:
        T.solve_numerical(sparse + [z - 1], [x, y, z], max_bezout_paths=8)
    assert str(info.value).startswith("[E-HOMOTOPY-002] Bézout path budget 9 exceeds")

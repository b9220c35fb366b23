"""asymptotic_expand: power-scale expansions at +infinity, their peels, the
numeric gate and the refusals; every answer is also compared numerically
with the function at large arguments."""

import math

import pytest

import tessaryn


def check_terms(f, x, terms, points=(1e3, 1e5)):
    """The partial sums approach f faster with every term."""
    for v in points:
        fv = tessaryn.eval_expr(f, {x: v})
        s, prev = 0.0, None
        for t in terms:
            tv = tessaryn.eval_expr(t, {x: v})
            s += tv
            err = abs(fv - s)
            assert err <= 8 * abs(tv) + 1e-12
            if prev is not None:
                assert abs(tv) <= abs(prev)
            prev = tv


def values(terms, x, v):
    return [tessaryn.eval_expr(t, {x: v}) for t in terms]


def test_power_scale_expansions(pool, x):
    sqrt = lambda e: pool.func("sqrt", [e])  # noqa: E731
    cases = [
        (1 / (x + 1), 3, lambda v: [1 / v, -1 / v ** 2, 1 / v ** 3]),
        (x / (x - 1), 3, lambda v: [1, 1 / v, 1 / v ** 2]),
        (sqrt(x ** 2 + 1), 3, lambda v: [v, 1 / (2 * v), -1 / (8 * v ** 3)]),
        (1 / (x ** 2 + 1), 3, lambda v: [1 / v ** 2, -1 / v ** 4]),
        (1 / x, 5, lambda v: [1 / v]),
    ]
    for f, n, want in cases:
        terms = tessaryn.asymptotic_expand(f, x, n)
        for v in (3.0, 7.0):
            assert values(terms, x, v) == pytest.approx(want(v), rel=1e-12), str(f)
        check_terms(f, x, terms)


def test_peels(pool, x):
    log = lambda e: pool.func("log", [e])  # noqa: E731
    exp = lambda e: pool.func("exp", [e])  # noqa: E731
    terms = tessaryn.asymptotic_expand(log(x), x, 2)
    assert [str(t) for t in terms] == ["log(x)"]
    terms = tessaryn.asymptotic_expand(x * exp(-x), x, 2)
    assert values(terms, x, 3.0) == pytest.approx([3 * math.exp(-3)])
    terms = tessaryn.asymptotic_expand(log(x) / x, x, 2)
    assert values(terms, x, 3.0) == pytest.approx([math.log(3) / 3])


def test_refusals_and_term_count(pool, x):
    exp = lambda e: pool.func("exp", [e])  # noqa: E731
    with pytest.raises(tessaryn.AsymptoticError) as e:
        tessaryn.asymptotic_expand(1 / x, x, 0)
    assert e.value.code == "E-ASYMPT-001"
    assert "n_terms must be >= 1" in str(e.value)
    for f in (exp(x), pool.func("sin", [x]), pool.func("gamma", [x]), x ** x):
        with pytest.raises(tessaryn.AsymptoticError) as e:
            tessaryn.asymptotic_expand(f, x, 2)
        assert e.value.code == "E-ASYMPT-005"
        assert "asymptotic scale not supported by current rules" in str(e.value)
    # Counts beyond 32 bits are refused, not truncated (2^32 + 1 is not 1).
    with pytest.raises(ValueError, match="n_terms"):
        tessaryn.asymptotic_expand(1 / (x + 1), x, 2 ** 32 + 1)
    assert len(tessaryn.asymptotic_expand(1 / (x + 1), x, 2 ** 32 - 1)) >= 1


def test_log_peel_of_a_growing_argument(pool, x):
    """log(a) with a ~ c·x^K: K·log(x), then the series of log(a/x^K) in 1/x;
    the terms are compared with hand-derived ones and the partial sums with
    mpmath's values of the function."""
    import mpmath

    mpmath.mp.dps = 30
    log = lambda e: pool.func("log", [e])  # noqa: E731
    L = math.log
    cases = [
        # The next term of log(x²+1), 1/x², is at x = 10^6 below the rounding
        # of the function's value, so the gate keeps the logarithm only.
        (log(x ** 2 + 1), lambda v: mpmath.log(v ** 2 + 1), 2, lambda v: [2 * L(v)]),
        (log(x + 1), lambda v: mpmath.log(v + 1), 3, lambda v: [L(v), 1 / v, -1 / (2 * v ** 2)]),
        (log(2 * x ** 2 + x), lambda v: mpmath.log(2 * v ** 2 + v), 3, lambda v: [2 * L(v), L(2), 1 / (2 * v)]),
        (log(x ** 3 + x), lambda v: mpmath.log(v ** 3 + v), 2, lambda v: [3 * L(v), 1 / v ** 2]),
        (log(pool.func("sqrt", [x ** 2 + 4 * x])), lambda v: mpmath.log(mpmath.sqrt(v ** 2 + 4 * v)), 2,
         lambda v: [L(v), 2 / v]),
    ]
    for f, fmp, n, want in cases:
        terms = tessaryn.asymptotic_expand(f, x, n)
        for v in (3.0, 7.0):
            assert values(terms, x, v) == pytest.approx(want(v), rel=1e-12), str(f)
        for v in (50.0, 500.0):
            rest = fmp(mpmath.mpf(v)) - sum(mpmath.mpf(t) for t in values(terms, x, v))
            assert abs(rest) < abs(values(terms, x, v)[-1]), str(f)


def test_shared_subterms(pool, x):
    # e = x + 1, then e = e*(1 + e): each shared node is split once. The
    # leading terms are the top coefficients of the polynomial, expanded
    # here with integer lists.
    def mul(a, b):
        out = [0] * (len(a) + len(b) - 1)
        for i, u in enumerate(a):
            for j, v in enumerate(b):
                out[i + j] += u * v
        return out
    e, c = x + 1, [1, 1]
    for times in range(1, 6):
        e = e * (1 + e)
        c = mul(c, [c[0] + 1] + c[1:])
        degree = len(c) - 1
        terms = tessaryn.asymptotic_expand(e, x, 3)
        want = [c[degree - i] * 2.0 ** (degree - i) for i in range(3)]
        assert values(terms, x, 2.0) == pytest.approx(want, rel=1e-12), times
    # Forty levels: a polynomial of degree 2^40, whose value overflows the
    # numeric check; refused at once rather than split once per occurrence.
    for _ in range(35):
        e = e * (1 + e)
    with pytest.raises(tessaryn.AsymptoticError) as info:
        tessaryn.asymptotic_expand(e, x, 3)
    assert info.value.code == "E-ASYMPT-005"

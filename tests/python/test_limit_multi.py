"""multilimit: two-variable limits as verdicts (value, dne with witness
paths, undecided), with hand-derived answers."""

import pytest

import tessaryn


def test_verdicts(pool, x, y):
    zero = pool.integer(0)
    r = tessaryn.multilimit(x * y / (x ** 2 + y ** 2), x, y, zero, zero)
    assert set(r) == {"status", "path_a", "path_b"}
    assert r["status"] == "dne"
    assert r["path_a"]["description"] == "v = 0 (the u-axis)"
    assert r["path_b"]["description"] == "v = u"
    assert set(r["path_a"]) == {"description", "value", "value_numeric"}
    assert r["path_a"]["value_numeric"] == pytest.approx(0)
    assert r["path_b"]["value_numeric"] == pytest.approx(0.5)

    r = tessaryn.multilimit(x ** 2 * y / (x ** 4 + y ** 2), x, y, zero, zero)
    assert r["status"] == "dne"
    assert r["path_a"]["description"] == "v = 0 (the u-axis)"
    assert r["path_b"]["description"] == "v = u\u00b2"
    assert r["path_b"]["value_numeric"] == pytest.approx(0.5)

    r = tessaryn.multilimit(x ** 2 + y ** 2 + 5, x, y, zero, zero)
    assert set(r) == {"status", "value"} and r["status"] == "value"
    assert str(r["value"]) == "5"

    r = tessaryn.multilimit(x ** 2 + y, x, y, pool.integer(1), pool.integer(2))
    assert r["status"] == "value" and str(r["value"]) == "3"

    r = tessaryn.multilimit(x * y ** 2 / (x ** 2 + y ** 2), x, y, zero, zero)
    assert r["status"] == "value" and str(r["value"]) == "0"

    assert tessaryn.multilimit(x * y, x, x, zero, zero) == {"status": "undecided"}


def nested(pool, base, times):
    """base, then `times` times e = e*(1 + e): a DAG of about 3·times
    nodes whose expansion has degree 2^times."""
    e = base
    for _ in range(times):
        e = e * (pool.integer(1) + e)
    return e


def test_shared_subterms(pool, x, y):
    zero = pool.integer(0)
    # Three levels: small enough for the exact path limits. Along v = 0 the
    # value is 0, along v = u it is E(0)/2, with E(0) = 42 computed here by
    # the same recursion on integers.
    at_zero = 1
    for _ in range(3):
        at_zero = at_zero * (1 + at_zero)
    r = tessaryn.multilimit(nested(pool, x + 1, 3) * x * y / (x ** 2 + y ** 2), x, y, zero, zero)
    assert r["status"] == "dne"
    values = sorted([r["path_a"]["value_numeric"], r["path_b"]["value_numeric"]])
    assert values[0] == pytest.approx(0)
    assert at_zero / 2 in [pytest.approx(v) for v in values]
    # Forty levels: a polynomial of degree 2^40 that no path limit can
    # expand. The verdict comes at once (a 5 s limit would raise), and it
    # claims no value other than the true 0.
    tessaryn.push_budget(wall_ms=5000)
    try:
        r = tessaryn.multilimit(nested(pool, x + 1, 40) * y, x, y, zero, zero)
    finally:
        tessaryn.pop_budget()
    assert r["status"] in ("value", "undecided")
    if r["status"] == "value":
        assert tessaryn.eval_expr(r["value"], {}) == 0

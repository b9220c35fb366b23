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

"""A transform that refuses an expression with much sharing says so at once.

The DAG e = x + 1, then forty times e = e*(1 + e), has about 120 nodes and
prints as a text of about 2^40 terms. The transforms name the expression
they have no rule for; for such an expression the message names its size
instead of spelling it out, so the refusal is immediate.
"""
import time

import pytest

import tessaryn as T


def nested(p, e, times=40):
    for _ in range(times):
        e = e * (p.integer(1) + e)
    return e


@pytest.mark.parametrize("name,call", [
    ("laplace_transform", lambda p, x, s, e: T.laplace_transform(e * T.exp(x), x, s)),
    ("z_transform", lambda p, x, s, e: T.z_transform(e * T.sin(x), x, s)),
    ("fourier_transform", lambda p, x, s, e: T.fourier_transform(e * T.exp(-x * x), x, s)),
])
def test_the_refusal_of_a_shared_expression_is_immediate_and_short(name, call):
    p = T.ExprPool()
    x, s = p.symbol("x"), p.symbol("s")
    e = nested(p, x + 1)
    start = time.monotonic()
    with pytest.raises(T.TransformError) as info:
        call(p, x, s, e)
    assert time.monotonic() - start < 1.0
    assert "more than 2000 printed terms" in str(info.value) and len(str(info.value)) < 1000
    # A small refusal still shows its expression.
    with pytest.raises(T.TransformError) as small:
        call(p, x, s, T.gamma(x))
    assert "gamma" in str(small.value)

"""Products of numbers in the simplifier: folded exactly within the bit
budget of a folded power (65536 bits of numerator, and of denominator), left
as products beyond it, so that no single multiplication of huge operands
runs past a budget.

The timed cases run in a child process with a hard time limit, as in
test_integrate_shared_subterms.py: a call that ignores its budget fails on
its own instead of hanging the suite.
"""
import json
import os
import subprocess
import sys
import textwrap
from fractions import Fraction

import pytest

import tessaryn as T

CHILD = textwrap.dedent("""
    import json, os, sys, time
    import tessaryn as T

    case, wall_ms = sys.argv[1], int(sys.argv[2])
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    # e = b, then forty times e = e*(1 + e): at a number b the value has
    # about 2^40 times the bits of b.
    e = {"sqrt": lambda: T.sqrt(x + 1), "number": lambda: p.integer(3)}[case.split("-")[0]]()
    for _ in range(40):
        e = e * (1 + e)
    call = {"sqrt-multilimit": lambda: T.multilimit(e, x, y, p.integer(0), p.integer(0)),
            "number-simplify": lambda: T.simplify(e)}[case]
    T.push_budget(wall_ms=wall_ms)
    start = time.monotonic()
    try:
        call()
        outcome = "returned"
    except Exception as ex:
        outcome = getattr(ex, "code", type(ex).__name__)
    print(json.dumps([outcome, time.monotonic() - start]))
    sys.stdout.flush()
    os._exit(0)
""")


def run(case, wall_ms):
    out = subprocess.run([sys.executable, "-c", CHILD, case, str(wall_ms)], capture_output=True, text=True,
                         timeout=60, env={**os.environ})
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.splitlines()[-1])


@pytest.mark.serial
def test_a_two_variable_limit_of_growing_products_stops_at_its_wall_limit():
    # The paths of the limit put numbers into e, whose products double in
    # size at each level.
    outcome, elapsed = run("sqrt-multilimit", 200)
    assert outcome in {"E-BUDGET-001", "returned"}, outcome
    assert elapsed < 0.2 + 1.0, (outcome, elapsed)


@pytest.mark.serial
def test_a_tower_of_number_products_is_left_unfolded_at_once():
    # Folding stops at the budget of a product: the levels above it stay
    # products, and simplify answers without running into its wall limit.
    outcome, elapsed = run("number-simplify", 500)
    assert outcome == "returned" and elapsed < 0.25, (outcome, elapsed)


def _value(e):
    """The exact value of an expression built of numbers by sums, products
    and integer powers, read from its nodes."""
    node = e.node()
    if node[0] == "integer":
        return Fraction(int(node[1]))
    if node[0] == "rational":
        return Fraction(int(node[1]), int(node[2]))
    if node[0] == "mul":
        out = Fraction(1)
        for a in node[1]:
            out *= _value(a)
        return out
    if node[0] == "add":
        return sum((_value(a) for a in node[1]), Fraction(0))
    if node[0] == "pow" and node[2].node()[0] == "integer":
        return _value(node[1]) ** int(node[2].node()[1])
    raise AssertionError(node[0])


@pytest.fixture
def long_int_texts():
    # The nodes give integers as decimal text, of up to 30000 digits here.
    saved = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    yield
    sys.set_int_max_str_digits(saved)


def test_products_keep_their_exact_value_on_both_sides_of_the_budget(long_int_texts):
    # (factors, whether their product is formed as one number); the value of
    # the simplified product is the product of the factors (Python's
    # integers) either way.
    p = T.ExprPool()
    cases = [
        ([6, -7, Fraction(5, 3)], True),
        ([2**62 + 1, 2**63 - 1, -(2**64 + 3)], True),
        ([2**32767, 2**32767], True),  # 32768 + 32768 bits
        ([3**20000, 5**10000, Fraction(1, 7**5000)], True),
        ([2**40000, Fraction(1, 2**40000)], True),  # 40001 bits on each side
        ([2**32767, 2**32768], False),  # 65537 bits
        ([3**30000, 3**30000], False),
        ([Fraction(1, 2**40000), Fraction(1, 3**30000)], False),  # the denominators are too long
    ]
    for i, (factors, formed) in enumerate(cases):
        nodes = [p.integer(f) if isinstance(f, int) else p.rational(f.numerator, f.denominator) for f in factors]
        product = nodes[0]
        for n in nodes[1:]:
            product = product * n
        want = Fraction(1)
        for f in factors:
            want *= f
        got = T.simplify(product).value
        assert _value(got) == want, i
        assert (got.node()[0] in ("integer", "rational")) is formed, (i, got.node()[0])

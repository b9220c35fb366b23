"""simplify: the default rewrite rules from Python, answered as a DerivedResult."""

import cmath
import random
from fractions import Fraction

import pytest

import tessaryn
from tessaryn import Domain, simplify

from lock_probe import run_beside_ticker

FUNCTIONS = {"sin": cmath.sin, "cos": cmath.cos, "exp": cmath.exp, "log": cmath.log, "sqrt": cmath.sqrt,
             "abs": abs}


def value(e, point):
    """The complex value of `e` at `point` (a dict from symbol name to number),
    read from the node views alone."""
    kind, *parts = e.node()
    if kind == "symbol":
        return point[parts[0]]
    if kind in ("integer", "float"):
        return complex(float(parts[0]))
    if kind == "rational":
        return complex(Fraction(int(parts[0]), int(parts[1])))
    if kind == "add":
        return sum(value(c, point) for c in parts[0])
    if kind == "mul":
        out = 1
        for c in parts[0]:
            out *= value(c, point)
        return out
    if kind == "pow":
        return value(parts[0], point) ** value(parts[1], point)
    if kind == "func":
        return FUNCTIONS[parts[0]](*(value(c, point) for c in parts[1]))
    raise AssertionError(f"no value for a {kind} node")


def random_expression(rng, pool, depth):
    x, y = pool.symbol("x"), pool.symbol("y")
    if depth == 0:
        return rng.choice([x, y, x, y, pool.integer(rng.randint(-3, 3)), pool.rational(rng.randint(1, 5), 3)])
    a = random_expression(rng, pool, depth - 1)
    b = random_expression(rng, pool, depth - 1)
    pick = rng.randrange(9)
    if pick == 0:
        return a + b
    if pick == 1:
        return a - b
    if pick == 2:
        return a * b
    if pick == 3:
        return a * a + b * 0 + a
    if pick == 4:
        return a ** rng.randint(0, 3)
    if pick == 5:
        return (a + b) * (a + b) - a * (b + 1)
    if pick == 6:
        return tessaryn.sin(a) * tessaryn.cos(a) + tessaryn.exp(b) * tessaryn.exp(b)
    if pick == 7:
        return tessaryn.sqrt(a * a) + tessaryn.log(b * 1)
    return pool.add([a, b, a, pool.integer(2), b * -1])


def close(u, v):
    return abs(u - v) <= 1e-9 * max(1.0, abs(u), abs(v))


def test_the_value_equals_the_input_at_random_points():
    rng = random.Random(20261215)
    pool = tessaryn.ExprPool()
    checked = 0
    for _ in range(300):
        e = random_expression(rng, pool, rng.randint(1, 4))
        r = simplify(e)
        for _ in range(3):
            # The symbols are Real: real points (values may turn complex on
            # the way, through log and sqrt of negative numbers).
            point = {"x": complex(rng.choice([-1, 1]) * rng.uniform(0.2, 2.5)),
                     "y": complex(rng.choice([-1, 1]) * rng.uniform(0.2, 2.5))}
            try:
                want = value(e, point)
            except (ZeroDivisionError, OverflowError, ValueError):  # a pole or log(0) on the way
                continue
            if not cmath.isfinite(want) or abs(want) > 1e12:
                continue
            got = value(r.value, point)
            assert close(got, want), (str(e), str(r.value), point, got, want)
            checked += 1
    assert checked > 500


def test_structural_results(pool, x, y):
    cases = [
        (x + x, 2 * x),
        (x + 0, x),
        (x * 1, x),
        (x * x, x ** 2),
        (x - x, pool.integer(0)),
        (pool.integer(2) + 3, pool.integer(5)),
        (2 * x + 3 * x, 5 * x),
        (x ** 1, x),
        (x * y * x, x ** 2 * y),
        (x * 0 + y, y),
    ]
    for given, expected in cases:
        assert simplify(given).value == expected, (str(given), str(simplify(given).value))
    assert simplify(expr=x + x).value == 2 * x
    already = x * y + 1
    r = simplify(already)
    assert r.value == already and r.steps == []
    assert r.certificate_status["reason"] == "withheld_no_derivation"


def nested_root_powers(e):
    """The integer powers of a rational power of a positive number left in
    `e`."""
    kind, *parts = e.node()
    found = []
    if kind == "pow" and parts[1].node()[0] == "integer":
        inner, *args = parts[0].node()
        if inner == "pow" and args[1].node()[0] == "rational" and args[0].node()[0] in ("integer", "rational") \
                and value(args[0], {}).real > 0:
            found.append(str(e))
    children = {"add": lambda: parts[0], "mul": lambda: parts[0], "pow": lambda: parts[:2],
                "func": lambda: parts[1]}.get(kind, lambda: [])()
    for c in children:
        found += nested_root_powers(c)
    return found


def test_integer_powers_of_rational_powers_of_positive_numbers_fold(pool):
    # (q^r)^n is q^(r n) for a positive number q: the default rules (and the
    # simplifiers that run them) answer the input's value with no such power
    # left, and a whole power of q as a number. Other bases keep their value
    # (the symbols are Real, taken at negative points too).
    Z, R, sqrt = pool.integer, pool.rational, tessaryn.sqrt
    x = pool.symbol("x")
    half, third = R(1, 2), R(1, 3)
    folded = [(Z(2) ** half) ** 2, (Z(3) ** half) ** 3, (Z(2) ** third) ** 3, (Z(2) ** half) ** -3,
              (R(2, 3) ** half) ** -2, (Z(12) ** R(2, 3)) ** 6, (R(7, 2) ** R(-1, 2)) ** 4,
              Z(2) ** half * Z(2) ** half + x, (x + (Z(5) ** R(3, 4)) ** 4) * (Z(5) ** half) ** 2]
    kept_value = [(Z(-1) ** half) ** 2, (Z(-8) ** third) ** 3, (Z(-2) ** half) ** 3, (x ** half) ** 2,
                  sqrt(x) ** 3, sqrt(Z(-3)) ** 2, (Z(2) ** x) ** 3, sqrt(Z(2)) ** 3]
    for f in (simplify, tessaryn.simplify_expanded, tessaryn.simplify_par, tessaryn.simplify_redex,
              tessaryn.simplify_egraph):
        for e in folded + kept_value:
            got = f(e).value
            for point in ({"x": 1.7 + 0j}, {"x": -2.3 + 0j}):
                assert close(value(got, point), value(e, point)), (f.__name__, str(e), str(got), point)
            if e in folded:
                assert nested_root_powers(got) == [], (f.__name__, str(e), str(got))
                v = value(e, {"x": 0j}) if "x" not in str(e) else 0.5j
                if abs(v - round(v.real)) < 1e-9:  # a whole number
                    assert got.node() == ["integer", str(round(v.real))], (f.__name__, str(e), str(got))
    # Multiplied out, the square cancels.
    root2 = Z(2) ** half
    assert tessaryn.simplify_expanded((1 + root2) ** 2 - 3 - 2 * root2).value.node() == ["integer", "0"]


@pytest.mark.parametrize("e", [2**32, 2**63 - 1, 2**63, 2**64 + 1, 10**30])
def test_powers_of_zero_and_units_fold_for_exponents_of_any_size(pool, e):
    # 0^n, 1^n and (-1)^n have their value whatever the size of n; a big
    # exponent of any other number is left as written.
    Z = pool.integer
    assert simplify(Z(0) ** Z(e)).value == Z(0)
    assert simplify(Z(1) ** Z(e)).value == Z(1)
    assert simplify(Z(-1) ** Z(e)).value == Z(-1 if e % 2 else 1)
    assert simplify(Z(3) * Z(0) ** Z(e) + 2).value == Z(2)


def test_the_numbers_its_docstring_names(pool):
    # The docstring says which numbers are computed and which stay as
    # written; each of its examples, checked by exact value or structurally.
    Z, pi = pool.integer, pool.symbol("pi")
    computed = [(Z(2) + 3, 5), (Z(2) ** 10, 1024), (tessaryn.sin(Z(0)), 0), (tessaryn.sqrt(Z(4)), 2)]
    for given, value in computed:
        assert simplify(given).value == value, str(given)
    for kept in (tessaryn.cos(pi), tessaryn.sqrt(Z(8)), pool.float(1.5) + 1):
        assert simplify(kept).value == kept, str(kept)
    for name in ("cos(pi)", "sqrt(8)", "sqrt(4)", "2^10", "Floats are left"):
        assert name in simplify.__doc__


def test_the_steps_are_the_rewrites_made(pool, x):
    r = simplify(x + x + x * 0)
    assert type(r).__name__ == "DerivedResult" and r.value == 2 * x
    assert r.steps, "a rewrite was made"
    for step in r.steps:
        assert set(step) == {"rule", "before", "after", "side_conditions"} and step["before"] != step["after"]
    assert r.steps[-1]["after"] == str(r.value)
    assert r.derivation.count("\n") == len(r.steps) - 1
    assert r == 2 * x and r.to_dict()["value"] == str(2 * x)


def test_arguments():
    assert simplify.__text_signature__ == "(expr)" and "simplify" in tessaryn.__all__
    for call, exc, text in ((lambda: simplify(1), TypeError, "argument 'expr'"),
                            (lambda: simplify(), TypeError, "missing 1 required positional argument: 'expr'"),
                            (lambda: simplify(tessaryn.ExprPool().symbol("x"), 2), TypeError, "positional")):
        with pytest.raises(exc, match=text):
            call()


def test_depth_check_exempts_expressions_without_fact_bearing_symbols(pool):
    def nested(s):
        e = s
        for _ in range(3000):
            e = tessaryn.sin(e)
        return e

    deep = nested(pool.symbol("x"))
    assert simplify(deep).value == deep  # the engine runs under its stack guard
    for domain in (Domain.Positive, Domain.NonZero):
        with pytest.raises(tessaryn.DepthLimitError) as info:
            simplify(nested(pool.symbol("p", domain)) + pool.symbol("x"))
        assert info.value.code == "E-DEPTH-001"


def test_a_step_limit_stops_it(pool, x):
    e = pool.add([x * i + pool.symbol(f"y{i}") * 0 for i in range(200)])
    tessaryn.push_budget(max_steps=10)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as info:
            simplify(e)
        assert info.value.code == "E-BUDGET-002"
    finally:
        tessaryn.pop_budget()
    assert simplify(e).value == x * sum(range(200))


@pytest.mark.serial
def test_other_threads_run_while_it_works(pool, x, y):
    # The call must last long enough for a held interpreter lock to show as
    # a gap in the ticker's stamps, so the input grows until it does.
    for terms in (300_000, 1_200_000, 4_800_000):
        e = pool.add([x * (i % 7) + y * tessaryn.sin(x * (i % 13)) + i for i in range(terms)])
        r, took, longest_gap = run_beside_ticker(lambda: simplify(e))
        assert r.value != e
        if took > 0.05:
            break
    assert took > 0.05 and longest_gap < took / 2, (took, longest_gap)

"""simplify_trig, simplify_trig_normal_form and simplify_log_exp: results on
the identities they implement, argument handling, and value preservation on
random expressions checked with mpmath at random points satisfying the facts."""

import random
from fractions import Fraction

import mpmath
import pytest

import tessaryn
from tessaryn import (Assumptions, Domain, cos, cosh, exp, log, sin, simplify_log_exp, simplify_trig,
                      simplify_trig_normal_form, sinh, tan)

mpmath.mp.dps = 30
FUNCTIONS = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "sinh": mpmath.sinh, "cosh": mpmath.cosh,
             "exp": mpmath.exp, "log": mpmath.log, "sqrt": mpmath.sqrt}


def value(e, point):
    kind, *parts = e.node()
    if kind == "symbol":
        return point[parts[0]]
    if kind in ("integer", "float"):
        return mpmath.mpf(parts[0])
    if kind == "rational":
        return mpmath.mpf(Fraction(int(parts[0]), int(parts[1])).numerator) / int(parts[1])
    if kind == "add":
        return mpmath.fsum(value(c, point) for c in parts[0])
    if kind == "mul":
        out = mpmath.mpf(1)
        for c in parts[0]:
            out *= value(c, point)
        return out
    if kind == "pow":
        return mpmath.power(value(parts[0], point), value(parts[1], point))
    if kind == "func":
        return FUNCTIONS[parts[0]](*(value(c, point) for c in parts[1]))
    raise AssertionError(f"no value for a {kind} node")


def test_identities_of_the_trigonometric_list(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    cases = [
        (sin(-x), -sin(x)),
        (cos(-x), cos(x)),
        (sin(x) ** 2 + cos(x) ** 2, pool.integer(1)),
        (3 * sin(x) ** 2 + 3 * cos(x) ** 2 + 2, pool.integer(5)),
        (cosh(x) ** 2 - sinh(x) ** 2, pool.integer(1)),
        (2 * sin(x) * cos(x), sin(2 * x)),
        (cos(x) ** 2 - sin(x) ** 2, cos(2 * x)),
        (sin(x) * cos(y) - cos(x) * sin(y), sin(x - y)),
        (tan(x), sin(x) * cos(x) ** -1),
    ]
    for expr, want in cases:
        r = simplify_trig(expr)
        assert r.value == want, (str(expr), str(r.value), str(want))
        assert r.steps and all(s["after"] != s["before"] for s in r.steps)
    # cos(x)cos(y) + sin(x)sin(y) is cos of a difference of the two angles.
    r = simplify_trig(cos(x) * cos(y) + sin(x) * sin(y))
    assert r.value in (cos(x - y), cos(y - x)), str(r.value)
    # A sum with nothing trigonometric is returned unchanged.
    assert simplify_trig(x + y).value == x + y


def test_trigonometric_differences_collect_to_zero(pool):
    # The rules turn one side into the other; the result is then collected,
    # so the two equal terms cancel.
    x, y = pool.symbol("x"), pool.symbol("y")
    cases = [
        (sin(2 * x) - 2 * sin(x) * cos(x), "sin_double_angle"),
        (tan(x) - sin(x) / cos(x), "tan_expand"),
        (cos(2 * x) - (cos(x) ** 2 - sin(x) ** 2), "cos_double_angle"),
        (y * sin(2 * x) - 2 * y * sin(x) * cos(x), "sin_double_angle"),
        (sin(x - y) - (sin(x) * cos(y) - cos(x) * sin(y)), "sin_angle_sub"),
    ]
    for expr, rule in cases:
        r = simplify_trig(expr)
        assert r.value == pool.integer(0), (str(expr), str(r.value))
        rules = [s["rule"] for s in r.steps]
        assert rule in rules and rules[-1] == "collect_add_terms", rules
    # Only like terms are combined: what does not cancel stays as the rules
    # left it.
    r = simplify_trig(sin(2 * x) - 2 * sin(x) * cos(y))
    assert r.value == sin(2 * x) - 2 * sin(x) * cos(y) and r.steps == []


def test_normal_form(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = simplify_trig_normal_form(sin(y) ** 2 + sin(x) ** 2 + cos(x) ** 2)
    assert r.value == sin(y) ** 2 + 1
    assert any(s["rule"] == "pythagorean_multi_angle" for s in r.steps)
    # Expansion and the Pythagorean identity together; no double angle appears.
    r = simplify_trig_normal_form((sin(x) + cos(x)) ** 2 - 2 * sin(x) * cos(x))
    assert r.value == pool.integer(1), str(r.value)
    r = simplify_trig_normal_form(2 * sin(x) * cos(x))
    assert "sin(2" not in str(r.value)


def test_log_exp_identities_and_assumptions(pool):
    x = pool.symbol("x")
    z = pool.symbol("z", Domain.Complex)
    q = pool.symbol("q", Domain.Positive)
    u = pool.symbol("u")
    assert simplify_log_exp(log(exp(x))).value == x
    assert simplify_log_exp(log(exp(z))).value == log(exp(z))
    assert simplify_log_exp(exp(x) * exp(x)).value == exp(2 * x)
    assert simplify_log_exp(exp(x) ** 3).value == exp(3 * x)
    # log(exp(u)) -> u only where u is proved real: functions that are real on
    # the reals, of real arguments; not those with complex values at some
    # real points (principal branches), nor unknown functions.
    p = pool.symbol("p", Domain.NonNegative)
    rewritten = [sin(x) * tan(x), pool.func("atan", [x]) + pool.func("tanh", [x]), pool.func("gamma", [x]),
                 pool.func("erf", [x]), tessaryn.abs(z), pool.func("re", [z]), tessaryn.sqrt(p), log(q), x ** -1]
    for u in rewritten:
        assert simplify_log_exp(log(exp(u))).value == u, str(u)
    kept = [tessaryn.lambert_w(x), tessaryn.dilog(x), pool.func("li", [x]), pool.func("f", [x]),
            tessaryn.acosh(x), tessaryn.sqrt(x), log(x), x ** pool.rational(1, 2), sin(z), tessaryn.lambert_w(q)]
    for u in kept:
        assert simplify_log_exp(log(exp(u))).value == log(exp(u)), str(u)
    # The test looks at each shared node once: a DAG whose tree has 2^60
    # leaves.
    d = x
    for _ in range(60):
        d = sin(d) + cos(d)
    assert simplify_log_exp(log(exp(d))).value == d
    assert simplify_log_exp(log(exp(d + tessaryn.lambert_w(d)))).value == log(exp(d + tessaryn.lambert_w(d)))
    # Branch-cut identities only with positivity: from the symbol's domain, or
    # from an Assumptions object; None and an omitted argument agree.
    assert simplify_log_exp(exp(log(q))).value == q
    assert simplify_log_exp(exp(log(u))).value == exp(log(u))
    assert simplify_log_exp(exp(log(u)), None).value == exp(log(u))
    a = Assumptions(pool)
    a.refine(pool.gt(u, pool.integer(0)))
    r = simplify_log_exp(exp(log(u)), assumptions=a)
    assert r.value == u
    assert any(s["side_conditions"] for s in r.steps)


def test_argument_errors(pool):
    x = pool.symbol("x")
    other = tessaryn.ExprPool()
    for f in (simplify_trig, simplify_trig_normal_form, simplify_log_exp):
        with pytest.raises(TypeError, match="expr"):
            f(3)
    with pytest.raises(TypeError, match="assumptions"):
        simplify_log_exp(x, 3)
    with pytest.raises(tessaryn.PoolError, match="E-POOL-001"):
        simplify_log_exp(x, Assumptions(other))
    assert simplify_trig.__text_signature__ == "(expr)"
    assert simplify_log_exp.__text_signature__ == "(expr, assumptions=None)"


def test_depth_checks(pool):
    e = pool.symbol("x")
    for _ in range(3000):
        e = sin(e)
    assert simplify_trig(e).value == e  # exempt: no symbol carries facts
    with pytest.raises(tessaryn.DepthLimitError, match="E-DEPTH-001"):
        simplify_log_exp(e)  # strict


def random_trig(rng, pool, syms):
    u = rng.choice(syms) * rng.choice([1, -1, 2]) + rng.choice([0, rng.choice(syms)])
    v = rng.choice(syms) + rng.choice([0, 1])
    k = rng.choice([1, 2, 3, rng.choice(syms)])
    return rng.choice([
        lambda: k * sin(u) ** 2 + k * cos(u) ** 2,
        lambda: k * cosh(u) ** 2 - k * sinh(u) ** 2,
        lambda: 2 * sin(u) * cos(u) * k,
        lambda: cos(u) ** 2 - sin(u) ** 2,
        lambda: k * sin(u) * cos(v) - k * cos(u) * sin(v),
        lambda: k * cos(u) * cos(v) + k * sin(u) * sin(v),
        lambda: sin(-u) * k + cos(-v),
        lambda: tan(u) * k,
        lambda: (sin(u) + cos(v)) ** 2,
    ])()


def random_log_exp(rng, pool, syms):
    u = rng.choice(syms) * rng.choice([1, -1, 2])
    k = rng.choice(syms)
    return rng.choice([
        lambda: log(exp(u)),
        lambda: exp(u) * exp(rng.choice(syms)) * k,
        lambda: exp(u) ** rng.randint(-2, 3),
        lambda: exp(log(rng.choice(syms))),
        lambda: log(rng.choice(syms) * rng.choice(syms)),
        lambda: log(rng.choice(syms) ** 2),
    ])()


@pytest.mark.parametrize("which", ["trig", "normal", "log_exp", "log_exp_assumed"])
def test_values_are_preserved(which):
    rng = random.Random(hash(which) & 0xFFFF)
    pool = tessaryn.ExprPool()
    real = [pool.symbol("x"), pool.symbol("y")]
    pos = pool.symbol("p", Domain.Positive)
    cpx = pool.symbol("z", Domain.Complex)
    a = Assumptions(pool)
    a.refine(pool.gt(real[1], pool.integer(0)))
    syms = real if which in ("trig", "normal") else real + [pos, cpx]
    checked = 0
    for _ in range(80):
        gen = random_trig if which in ("trig", "normal") else random_log_exp
        e = pool.add([gen(rng, pool, syms) for _ in range(rng.randint(1, 3))])
        if which == "trig":
            r = simplify_trig(e)
        elif which == "normal":
            r = simplify_trig_normal_form(e)
        elif which == "log_exp":
            r = simplify_log_exp(e)
        else:
            r = simplify_log_exp(e, a)
        for _ in range(3):
            point = {"x": mpmath.mpf(rng.uniform(-1.5, 1.5)),
                     "y": mpmath.mpf(rng.uniform(0.1, 1.5) if which == "log_exp_assumed" else rng.uniform(-1.5, 1.5)),
                     "p": mpmath.mpf(rng.uniform(0.1, 2.0)),
                     "z": mpmath.mpc(rng.uniform(-1, 1), rng.uniform(-6, 6))}
            try:
                want = value(e, point)
            except (ZeroDivisionError, ValueError):
                continue
            if not mpmath.isfinite(want):
                continue
            got = value(r.value, point)
            assert abs(got - want) <= 1e-15 * (1 + abs(want)), (str(e), str(r.value), point)
            checked += 1
    assert checked > 150

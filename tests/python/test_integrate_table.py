"""integrate over a table of integrands (polynomial, rational, trigonometric,
exponential and logarithmic, by parts, special-function and unsupported):
every returned antiderivative is differentiated back by central differences
and compared with mpmath's value of the integrand at random points; every
refusal carries its code. The benchmark (bench/bench_integrate.py) runs the
same table against SymPy."""

import random
import zlib

import mpmath
import pytest

import tessaryn as T
from mp_rebuild import value

mpmath.mp.dps = 30

# Each case: (kind, text, expected) where the text is a Python expression in
# x, R(p, q) (a rational), sin, cos, tan, sinh, cosh, exp, log, sqrt, and
# expected is "answer" or the code of the refusal.


def cases():
    rnd = random.Random(20261215)
    out = []
    for n in range(0, 12):
        out.append(("polynomial", f"x**{n}", "answer"))
    for _ in range(40):
        terms = [f"{rnd.randint(-9, 9)}*x**{k}" for k in range(rnd.randint(1, 7))]
        out.append(("polynomial", " + ".join(terms) + f" + {rnd.randint(1, 9)}", "answer"))
    for _ in range(30):
        a, b, k = rnd.randint(1, 7), rnd.randint(-5, 5), rnd.choice([-4, -3, -2, 2, 3, 4, 5])
        out.append(("rational", f"({a}*x + {b})**{k}", "answer"))
    for _ in range(15):
        a, b, c = rnd.randint(1, 7), rnd.randint(1, 5), rnd.randint(1, 9)
        out.append(("rational", f"{c}/({a}*x + {b})", "answer"))
    for p, q in [(1, 2), (3, 2), (-1, 3), (5, 4), (2, 3)]:
        out.append(("rational", f"x**R({p}, {q})", "answer"))
    for f in ("sin", "cos"):
        for a in range(1, 6):
            for b in (0, 1, -2):
                arg = f"{a}*x + {b}" if b else f"{a}*x"
                out.append(("trig", f"{f}({arg})", "answer"))
        for n in range(1, 9):
            out.append(("trig", f"{f}(x)**{-n}", "answer"))
            out.append(("trig", f"{f}(2*x + 1)**{-n}", "answer"))
    out += [("trig", "tan(x)**2", "answer"), ("trig", "3*tan(2*x)**2", "answer")]
    for f in ("exp", "sinh", "cosh", "log"):
        for a in range(1, 5):
            for b in (0, 3):
                arg = f"{a}*x + {b}" if b else f"{a}*x"
                out.append(("exp-log", f"{f}({arg})", "answer"))
    out += [("exp-log", "x*exp(x)", "answer"), ("exp-log", "5*x*exp(x)", "answer"),
            ("exp-log", "exp(x) + 3*log(x) - x**-1", "answer")]
    for k in range(1, 6):
        for a in range(1, 4):
            out.append(("by parts", f"x**{k}*sin({a}*x)", "answer"))
            out.append(("by parts", f"(x**{k} + 2*x)*cos({a}*x + 1)", "answer"))
    for a in range(1, 4):
        for b in range(1, 4):
            out.append(("by parts", f"exp({a}*x)*sin({b}*x)", "answer"))
            out.append(("by parts", f"7*exp({a}*x + 1)*cos({b}*x)", "answer"))
    for a in range(1, 4):
        out += [("by parts, whole", f"log({a}*x + 1)", "answer"), ("by parts, whole", f"{a}*log(x)**{a + 1}", "answer"),
                ("by parts, whole", f"atan({a}*x)", "answer"), ("by parts, whole", f"asin(x/{a + 1})", "answer"),
                ("by parts, log first", f"x**{a}*log(x)", "answer"), ("by parts, log first", f"log(x)/x**{a + 1}", "answer"),
                ("by parts, log first", f"x**2*log({a}*x)**2", "answer"),
                ("by parts, chained", f"x**{a}*exp({a}*x)", "answer"), ("by parts, chained", f"x*cosh({a}*x)", "answer"),
                ("by parts, cycle", f"sin({a}*log(x))", "answer"), ("by parts, cycle", f"5*cos({a}*log(x))", "answer"),
                ("by parts, cycle", f"exp(x)*cosh({a + 1}*x)", "answer"), ("by parts, cycle", f"sinh({a}*x)*sin(x)", "answer")]
    for a in range(1, 4):
        out += [("log-derivative", f"log({a}*x)/x", "answer"), ("log-derivative", f"{a}/(x*log(x))", "answer"),
                ("log-derivative", f"3*log({a}*x)**{a + 1}/x", "answer"),
                ("u-substitution", f"2*x*cos(x**2 + {a})", "answer"),
                ("u-substitution", f"x*exp({a}*x**2)", "answer"),
                ("u-substitution", f"sin({a}*x)*cos({a}*x)", "answer"),
                ("u-substitution", f"x**2*(x**3 + {a})**4", "answer")]
    for a in range(1, 4):
        out += [("special", f"exp({a}*x)/x", "answer"), ("special", f"sin({a}*x)/x", "answer"),
                ("special", f"cos({a}*x)/x**2", "answer"), ("special", f"1/log({a}*x + 1)", "answer"),
                ("special", f"exp({a}*x + 1)/x", "answer"), ("special", f"sinh(x)/x**{a + 2}", "answer"),
                ("special", f"{a}*sin({a}*x)/(2*x)", "answer"), ("special", f"exp(x)/x**{a + 1}", "answer"),
                ("special", f"exp(-{a}*x**2)", "answer"), ("special", f"exp(-x**2 + {a}*x + 1)", "answer"),
                ("special", f"x**{2 * a}*exp(-2*x**2)", "answer"), ("special", f"sin({a}*x**2)", "answer"),
                ("special", f"cos(-{a}*x**2)", "answer"),
                ("special", f"log(x)/(2*x + {a})", "answer"),
                # Only exp has the shifted-argument form; sin(x)/(x + 1) has no closed form here.
                ("special", f"sin(2*x + {a})/x", "E-INT-004"), ("special", f"sin(x)/(x + {a})", "E-INT-004")]
    # Real only on (0, 1): one fixed row.
    out.append(("special", "log(x)/(1 - x)", "answer"))
    # The exponential case proves these non-elementary (no special function
    # answers them either).
    out += [("non-elementary", "exp(x**2)", "E-INT-004"), ("non-elementary", "exp(exp(x))", "E-INT-004"),
            ("non-elementary", "exp(x)*log(x)", "E-INT-004")]
    out += [("unsupported", "sin(x**2 + 1)", "E-INT-001"),
            ("by parts, cycle", "sqrt(x)", "answer"), ("by parts, cycle", "3*sqrt(2*x + 1)", "answer"),
            # g = s on the second step (c*r = 1) cannot be solved for; a fourth
            # integration by parts is never taken.
            ("by parts, limits", "exp(x)*cosh(x)", "E-INT-001"),
            # Beyond three integrations by parts, but the exponential case solves it.
            ("exp-log", "x**4*exp(3*x)", "answer"),
            ("unsupported", "exp(x)*sin(x)/x", "E-INT-001")]
    # One square root: the dispatcher splits A + B*sqrt(P); with B = 0 the
    # rules integrate A; otherwise a later method answers or it refuses.
    out += [("algebraic", "(1 + sqrt(x))*(1 - sqrt(x))", "answer"),
            ("algebraic", "(2 + sqrt(3*x + 1))*(2 - sqrt(3*x + 1))*x", "answer"),
            ("algebraic", "sqrt(sin(x))", "E-INT-001")]
    # B(x)*sqrt(a*x + b): rational in t = sqrt(a*x + b).
    for a in (1, 2, 5):
        out += [("algebraic", f"sqrt({a}*x + 1)", "answer"), ("algebraic", f"x**2*sqrt({a}*x + 3)", "answer"),
                ("algebraic", f"sqrt(x)/(x + {a})", "answer"), ("algebraic", f"(x + 1)/sqrt({a}*x + 2)", "answer")]
    return out


def tessaryn_namespace(pool, x):
    fn = {name: (lambda name: lambda a: pool.func(name, [a]))(name)
          for name in ("sin", "cos", "tan", "sinh", "cosh", "exp", "log", "sqrt", "atan", "asin")}
    return {"x": x, "R": lambda p, q: pool.rational(p, q), **fn}


def mpmath_namespace(t):
    return {"x": t, "R": lambda p, q: mpmath.mpf(p) / q, "sin": mpmath.sin, "cos": mpmath.cos,
            "tan": mpmath.tan, "sinh": mpmath.sinh, "cosh": mpmath.cosh, "exp": mpmath.exp,
            "log": mpmath.log, "sqrt": mpmath.sqrt, "atan": mpmath.atan, "asin": mpmath.asin}


def integrand_value(text, t):
    try:
        v = eval(text, {"__builtins__": {}}, mpmath_namespace(mpmath.mpf(t)))  # noqa: S307
    except (ZeroDivisionError, ValueError):
        return None
    if isinstance(v, mpmath.mpc) or not mpmath.isfinite(v):
        return None
    return float(v)


def differentiates_back(F, x, text, rnd):
    compared = 0
    for _ in range(12):
        t = rnd.uniform(-3.0, 3.0)
        want = integrand_value(text, t)
        if want is None or abs(want) > 1e6:
            continue
        h = 1e-5 * max(1.0, abs(t))
        lo, hi = value(F, x, t - h), value(F, x, t + h)
        if lo is None or hi is None:
            continue
        got = (hi - lo) / (2 * h)
        assert got == pytest.approx(want, rel=1e-5, abs=1e-5), (text, str(F), t)
        compared += 1
    return compared


@pytest.mark.parametrize("kind,text,expected", cases())
def test_every_answer_differentiates_back_and_every_refusal_has_its_code(kind, text, expected):
    pool = T.ExprPool()
    x = pool.symbol("x")
    f = eval(text, {"__builtins__": {}}, tessaryn_namespace(pool, x))  # noqa: S307
    rnd = random.Random(zlib.crc32(text.encode()))
    if expected == "answer":
        r = T.integrate(f, x)
        assert r.steps, text
        assert differentiates_back(r.value, x, text, rnd) >= 2, (text, str(r.value))
    else:
        with pytest.raises(T.IntegrationError) as info:
            T.integrate(f, x)
        assert info.value.code == expected, (text, str(info.value))
        assert str(info.value).startswith(f"[{expected}] integrate: ")

"""Numeric evaluation from Python: evaluate() in its four models, eval_expr(),
EvaluationResult and ArbBall.

References are independent: Python's fractions for exact values, cmath
(IEEE signed-zero branch cuts) for complex values, and the mpmath table of
tests/cpp/eval/reference for the double values of the built-in functions.
"""
import cmath
import decimal
import math
import random
import threading
from fractions import Fraction
from pathlib import Path

import pytest

import tessaryn as T

REFERENCE = Path(__file__).resolve().parents[1] / "cpp" / "eval" / "reference"


@pytest.fixture(autouse=True)
def no_leftover_limits():
    yield
    while T.is_budget_active():
        T.pop_budget()


@pytest.fixture
def I(pool):
    return pool.symbol("I", domain=T.Domain.Complex)


def fn(pool, name, *args):
    return pool.func(name, list(args))


# --- evaluate: arguments and routes -------------------------------------------------


def test_evaluate_argument_checks(pool, x):
    for mode in ("AUTO", "float", "", "Exact"):
        with pytest.raises(ValueError, match="mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'"):
            T.evaluate(x, {x: 1}, mode=mode)
    for bits in (0, 16777217):
        with pytest.raises(ValueError, match=f"precision must be between 1 and 16777216 bits \\(got {bits}\\)"):
            T.evaluate(x, {x: 1.0}, mode="f64", precision_bits=bits)
    assert T.evaluate(x, {x: T.ArbBall(1.0)}, precision_bits=16777216).status == "ok"
    with pytest.raises(TypeError, match="expr"):
        T.evaluate(1.5, {})
    with pytest.raises(TypeError, match="bindings"):
        T.evaluate(x, [(x, 1)])
    with pytest.raises(TypeError, match="mode"):
        T.evaluate(x, {}, mode=None)
    with pytest.raises(TypeError, match="precision_bits"):
        T.evaluate(x, {}, precision_bits="64")
    for bits in (-1, 2**32):
        with pytest.raises(OverflowError, match="precision_bits"):
            T.evaluate(x, {}, precision_bits=bits)
    with pytest.raises(TypeError):
        T.evaluate(x, {}, "exact")  # mode is keyword-only
    other = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError, match=r"^\[E-POOL-001\] evaluate\(\): a binding key belongs to a different "
                                          r"ExprPool than the expression"):
        T.evaluate(x, {other: 1})
    with pytest.raises(TypeError):
        T.evaluate(x, {"x": 1})


def result_fields(r):
    return (r.status, r.backend, r.value, r.reason, r.achieved_precision_bits)


def test_evaluate_routes(pool, x, y):
    # Exact when every binding is exact, in "auto" too; Fraction always.
    r = T.evaluate(x + 1, {x: 2})
    assert result_fields(r) == ("ok", "exact_rational", Fraction(3, 1), None, None)
    assert type(r.value) is Fraction and r.requested_mode == "auto" and r.requested_precision_bits is None
    assert T.evaluate(x * y, {x: Fraction(2, 3), y: True}).value == Fraction(2, 3)
    assert T.evaluate(x, {x: 2**200 + 1}).value == 2**200 + 1
    assert T.evaluate(pool.integer(7), {}).backend == "exact_rational"
    # A float makes "auto" take doubles; "exact" refuses it.
    r = T.evaluate(x + 1, {x: 0.5})
    assert result_fields(r) == ("ok", "interpreter_f64", 1.5, None, 53)
    assert result_fields(T.evaluate(x + 1, {x: 0.5}, mode="exact")) == ("unsupported", "none", None, "E-EVAL-002", None)
    # Decimal has no numerator: doubles in "auto", refused in "exact".
    assert T.evaluate(x, {x: decimal.Decimal("0.25")}).value == 0.25
    assert T.evaluate(x, {x: decimal.Decimal("0.25")}, mode="exact").reason == "E-EVAL-002"
    # A float literal with exact bindings: exact evaluation reports it.
    assert T.evaluate(x + 0.5, {x: 1}).reason == "E-EVAL-002"
    assert T.evaluate(x + 0.5, {x: 1}, mode="f64").value == 1.5
    # Complex values choose the complex model; "f64" cannot take them.
    for z in (1j, (1.0, 2.0), (1, 2)):
        r = T.evaluate(x, {x: z})
        assert r.backend == "interpreter_complex_f64" and type(r.value) is complex
        assert r.value == complex(*z) if isinstance(z, tuple) else r.value == z
        assert r.achieved_precision_bits == 53
    with pytest.raises(TypeError, match="complex bindings must be complex numbers"):
        T.evaluate(x, {x: (1, 2, 3)}, mode="complex")
    with pytest.raises(TypeError):
        T.evaluate(x, {x: 1j}, mode="f64")
    with pytest.raises(TypeError, match="complex bindings must be complex numbers"):
        T.evaluate(x, {x: "1j"}, mode="complex")
    assert T.evaluate(x * 2, {x: 3}, mode="complex").value == 6 + 0j
    # Balls: precision_bits or a ball binding.
    with pytest.raises(TypeError, match="interval bindings must be ArbBall values"):
        T.evaluate(x, {x: 1.0}, precision_bits=64)
    r = T.evaluate(x * x, {x: T.ArbBall(3.0, 1e-30)})
    assert (r.status, r.backend, r.achieved_precision_bits, r.is_enclosure) == ("ok", "mpfr_ball", 128, True)
    assert r.value is r.enclosure and r.value.contains(9.0)
    r = T.evaluate(pool.symbol("pi"), {}, mode="interval", precision_bits=200)
    assert r.achieved_precision_bits == 200 and r.requested_precision_bits == 200
    assert r.value.lo <= math.pi <= r.value.hi and r.value.hi == math.nextafter(r.value.lo, 4)
    assert T.evaluate(y, {x: T.ArbBall(1.0)}).reason == "E-EVAL-010"
    # A failure is reported, not raised.
    r = T.evaluate(x + y, {x: 1})
    assert result_fields(r) == ("unsupported", "none", None, "E-EVAL-001", None)
    assert (r.enclosure, r.is_enclosure) == (None, False)
    assert T.evaluate(pool.integer(10) ** 400 * 1.0, {}, mode="f64").reason == "E-EVAL-009"


def test_many_bindings_give_the_values_of_each_route(pool):
    # 200000 bindings: the reads poll several times and the maps grow past
    # their first sizes. A sum of a spread of the symbols against the same
    # sum in Python, in every route; a binding the expression does not use
    # changes nothing.
    n = 200_000
    vs = [pool.symbol(f"w{i}") for i in range(n)]
    picks = [0, 1, 65535, 65536, 131071, 199_999]
    e = pool.add([vs[i] * (i + 1) for i in picks])
    ints = {v: i * 3 - 7 for i, v in enumerate(vs)}
    r = T.evaluate(e, ints)
    assert (r.backend, r.value) == ("exact_rational", sum((i * 3 - 7) * (i + 1) for i in picks))
    fracs = {v: Fraction(i, 7) for i, v in enumerate(vs)}
    assert T.evaluate(e, fracs, mode="exact").value == sum(Fraction(i, 7) * (i + 1) for i in picks)
    halves = {v: i + 0.5 for i, v in enumerate(vs)}
    r = T.evaluate(e, halves)
    assert (r.backend, r.value) == ("interpreter_f64", sum((i + 0.5) * (i + 1) for i in picks))
    assert T.evaluate(e, ints, mode="f64").value == float(sum((i * 3 - 7) * (i + 1) for i in picks))
    zs = {v: complex(i, -i) for i, v in enumerate(vs)}
    r = T.evaluate(e, zs)
    assert (r.backend, r.value) == ("interpreter_complex_f64", sum(complex(i, -i) * (i + 1) for i in picks))
    balls = {v: T.ArbBall(float(i)) for i, v in enumerate(vs)}
    r = T.evaluate(e, balls)
    assert r.backend == "mpfr_ball" and r.value.contains(float(sum(i * (i + 1) for i in picks)))


def test_interval_eval_of_many_bindings_encloses_the_sum(pool):
    # 200000 ball bindings read into the map the evaluation takes: the sum
    # of a spread of them is enclosed.
    vs = [pool.symbol(f"u{i}") for i in range(200_000)]
    picks = [0, 65535, 65536, 199_999]
    balls = {v: T.ArbBall(float(i) + 0.25) for i, v in enumerate(vs)}
    r = T.interval_eval(pool.add([vs[i] * 2 for i in picks]), balls)
    assert r.contains(sum(2 * (i + 0.25) for i in picks)) and r.hi - r.lo < 1e-9


def test_non_finite_values_say_what_happened(pool, x):
    # Each non-finite double value names its cause: an overflow of a finite
    # value, a division by zero, an argument outside the real domain, a pole.
    big = pool.integer(10 ** 400) / pool.integer(10 ** 399)
    cases = [
        (big, {}, "lies beyond the double range"),
        (T.gamma(x), {x: 200.0}, "gamma(x) overflows the double range: at argument 200 its value is finite"),
        (T.exp(x), {x: 1000.0}, "exp(x) overflows the double range"),
        (T.sqrt(x), {x: -1.0}, "sqrt(x) has no real value: its argument -1 lies outside the real domain of sqrt"),
        ((x - 1) ** pool.rational(1, 2), {x: 0.0}, "a negative base (-1) to a power that is not an integer"),
        (1 / (x - 2), {x: 2.0}, "divides by zero (its base is 0)"),
        (T.log(x), {x: 0.0}, "log(x) is at a singularity of log (argument 0)"),
        (T.gamma(x), {x: -3.0}, "is at a singularity of gamma (argument -3)"),
        (x + 1, {x: math.inf}, "the symbol x is bound to inf"),
    ]
    for e, b, text in cases:
        with pytest.raises(T.DomainError) as info:
            T.eval_expr(e, b)
        assert info.value.code == "E-EVAL-009"
        message = str(info.value)
        assert text in message, message
        assert "e.g. division by zero" not in message
        assert ("removable-singularity" in message) == ("zero" in text or "singularity" in text)


def test_a_ball_that_is_not_finite_is_no_value(pool, x):
    # The whole line (an infinite radius) encloses nothing in particular.
    r = T.evaluate(T.exp(pool.integer(10 ** 10)), {}, precision_bits=200)
    assert (r.status, r.backend, r.reason, r.value, r.is_enclosure) == ("unsupported", "none", "E-EVAL-009", None,
                                                                       False)
    # gamma(200) is about 3.9e372: beyond the doubles that print the ball,
    # but a finite ball all the same, which the arithmetic carries on.
    g200 = T.evaluate(T.gamma(pool.integer(200)), {}, precision_bits=200)
    assert (g200.status, g200.achieved_precision_bits) == ("ok", 200)
    assert g200.value.log().mid == pytest.approx(math.lgamma(200), rel=1e-14)
    ratio = T.evaluate(T.gamma(pool.integer(200)) / T.gamma(pool.integer(199)), {}, precision_bits=200)
    assert ratio.status == "ok" and ratio.value.contains(199.0) and ratio.value.rad < 1e-50


def test_evaluate_reads_changing_dicts_safely(pool, x, y):
    class Shrinking:
        def __init__(self, d):
            self.d = d

        def __float__(self):
            self.d.clear()
            return 1.0

    d = {x: 1.5}
    d[y] = Shrinking(d)
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        T.evaluate(x + y, d, mode="f64")


def test_evaluate_every_code_is_reachable(pool, x, I):
    two = pool.integer(2)
    cases = [
        ("exact", pool.symbol("pi"), {}, "E-EVAL-001"),
        ("exact", x, {x: 0.5}, "E-EVAL-002"),
        ("exact", x ** pool.rational(1, 2), {x: 4}, "E-EVAL-003"),
        ("exact", pool.integer(0) ** pool.integer(-1), {}, "E-EVAL-004"),
        ("exact", T.sin(pool.integer(1)), {}, "E-EVAL-005"),
        ("f64", fn(pool, "tan", pool.integer(1)), {}, "E-EVAL-005"),
        ("f64", pool.big_o(x), {x: 1.0}, "E-EVAL-006"),
        ("f64", T.piecewise([(x, x)], x), {x: 1.0}, "E-EVAL-008"),
        ("f64", T.sqrt(pool.integer(-1)), {}, "E-EVAL-009"),
        ("interval", T.log(x), {x: T.ArbBall(0.0, 1.0)}, "E-EVAL-010"),
        ("complex", fn(pool, "arg", pool.integer(-1)), {}, "E-EVAL-011"),
        ("complex", (1 + I) ** pool.integer(2**70), {}, "E-EVAL-012"),
        ("exact", two ** pool.integer(2**23 + 1), {}, "E-EVAL-012"),
    ]
    seen = set()
    for mode, e, b, code in cases:
        r = T.evaluate(e, b, mode=mode)
        assert (r.status, r.backend, r.reason, r.value) == ("unsupported", "none", code, None), (mode, e, code)
        seen.add(code)
    # E-EVAL-007 (arity) is built by constructors that Python cannot call
    # with a wrong count; the C++ tests reach it.
    assert seen >= {f"E-EVAL-{i:03d}" for i in (1, 2, 3, 4, 5, 9, 10, 11, 12)}


def test_evaluate_spec_values(pool, x, I):
    assert T.evaluate(pool.rational(1, 2) ** pool.integer(-3), {}, mode="exact").value == Fraction(8, 1)
    assert T.evaluate(pool.integer(2) ** pool.integer(2**23), {}, mode="exact").value == 2 ** (2**23)
    assert T.evaluate(pool.integer(0) ** pool.integer(0), {}, mode="exact").value == 1
    assert T.evaluate(pool.integer(-1) ** pool.integer(10**30 + 1), {}, mode="exact").value == -1
    assert T.evaluate(pool.symbol("pi"), {}, mode="f64").value == 3.141592653589793
    neg = T.evaluate(pool.rational(-1, 2) ** pool.integer(2**60 + 1), {}, mode="f64").value
    assert neg == 0.0 and math.copysign(1.0, neg) == -1.0
    assert T.evaluate(T.log(pool.integer(-1)), {}, mode="complex").value == complex(0.0, math.pi)
    assert T.evaluate(I * I, {}, mode="complex").value == complex(-1.0, 0.0)
    assert T.evaluate(I * I, {I: 3}, mode="complex").value == 9


def random_expression(pool, symbols, rnd, depth):
    """An expression and its value in Fraction arithmetic at the bindings."""
    if depth == 0 or rnd.random() < 0.2:
        if rnd.random() < 0.5:
            s = rnd.choice(list(symbols))
            return s, symbols[s]
        q = Fraction(rnd.randint(-9, 9), rnd.randint(1, 9))
        return pool.rational(q.numerator, q.denominator), q
    k = rnd.randint(0, 3)
    if k == 0:
        parts = [random_expression(pool, symbols, rnd, depth - 1) for _ in range(rnd.randint(2, 4))]
        return pool.add([p for p, _ in parts]), sum((v for _, v in parts), Fraction(0))
    if k == 1:
        parts = [random_expression(pool, symbols, rnd, depth - 1) for _ in range(rnd.randint(2, 3))]
        v = Fraction(1)
        for _, w in parts:
            v *= w
        return pool.mul([p for p, _ in parts]), v
    if k == 2:
        b, v = random_expression(pool, symbols, rnd, depth - 1)
        n = rnd.randint(-3, 4)
        if v == 0 and n < 0:
            n = -n
        return b ** pool.integer(n), v ** n
    a, va = random_expression(pool, symbols, rnd, depth - 1)
    c, vc = random_expression(pool, symbols, rnd, depth - 1)
    cond = pool.lt(a, c)
    w = random_expression(pool, symbols, rnd, depth - 1)
    z = random_expression(pool, symbols, rnd, depth - 1)
    return T.piecewise([(cond, w[0])], z[0]), (w[1] if va < vc else z[1])


def test_exact_mode_equals_fraction_arithmetic(pool):
    rnd = random.Random(7)
    xs = [pool.symbol(f"x{i}") for i in range(3)]
    for _ in range(300):
        b = {s: Fraction(rnd.randint(-20, 20), rnd.randint(1, 12)) for s in xs}
        e, want = random_expression(pool, b, rnd, 4)
        r = T.evaluate(e, b, mode="exact")
        assert r.status == "ok", (e, r.reason)
        assert r.value == want and type(r.value) is Fraction


# --- complex values against cmath ------------------------------------------------------

CMATH = {"log": cmath.log, "sqrt": cmath.sqrt, "acos": cmath.acos, "exp": cmath.exp, "sin": cmath.sin,
         "cos": cmath.cos}


def close(a, b, tol):
    return abs(a - b) <= tol * max(abs(b), 1e-300)


def test_complex_principal_branches_against_cmath(pool):
    z = pool.symbol("z", domain=T.Domain.Complex)
    points = [complex(-2.0, 0.0), complex(-2.0, -0.0), complex(-0.5, 1e-14), complex(-0.5, -1e-14),
              complex(-3.0, 1e-300), complex(-3.0, -1e-300), complex(2.5, 0.0), complex(0.3, -0.8),
              complex(-1.5, 2.0), complex(1.7, -0.4)]
    rnd = random.Random(3)
    points += [complex(rnd.uniform(-3, 3), rnd.uniform(-3, 3)) for _ in range(40)]
    for name, ref in CMATH.items():
        e = pool.func(name, [z])
        for p in points:
            if name == "acos" and p.imag == 0 and abs(p.real) > 1:
                continue  # on its cut acos follows its formula, not cmath (below)
            got = T.evaluate(e, {z: p}, mode="complex").value
            want = ref(p)
            assert close(got, want, 5e-15), (name, p, got, want)
            if abs(want.imag) > 1e-3 * abs(want):
                assert math.copysign(1, got.imag) == math.copysign(1, want.imag), (name, p)
    # The principal power on the cut.
    w = pool.symbol("w", domain=T.Domain.Complex)
    for zz, ww in ((complex(-4, 0.0), 0.5), (complex(-4, -0.0), 0.5), (complex(-8, 0.0), 1 / 3),
                   (complex(0.5, -2), complex(0.25, 1.5))):
        got = T.evaluate(z ** w, {z: zz, w: ww}, mode="complex").value
        assert close(got, cmath.exp(ww * cmath.log(zz)), 1e-14), (zz, ww, got)


def test_complex_log_at_extreme_moduli_against_cmath(pool):
    # log |z| is finite wherever z is a nonzero double, also where the
    # square of the modulus leaves the range of doubles.
    z = pool.symbol("z", domain=T.Domain.Complex)
    e = T.log(z)
    for p in (complex(-1e-300, 0.0), complex(1e-200, 1e-200), complex(-3e-320, -0.0), complex(1e-170, -2.0),
              complex(1e200, -1e200), complex(-1e308, 1e308), complex(0.0, 5e-160), complex(-4e250, 3e250)):
        r = T.evaluate(e, {z: p}, mode="complex")
        assert r.status == "ok", (p, r.status, r.reason)
        assert close(r.value, cmath.log(p), 5e-15), (p, r.value, cmath.log(p))


def test_complex_inverse_functions_on_their_cuts_against_mpmath(pool):
    # The complex model's inverse functions at real points, imaginary part +0
    # and -0, against mpmath (which has no signed zero: its value on a cut is
    # the limit from the side its convention names). acos takes mpmath's
    # side on both halves of its cut, for both signs of zero (+1.3169i at 2,
    # pi - 1.3169i at -2), at every modulus. log and sqrt take the angle
    # atan2(im, re), which is -pi below the negative axis: with -0 they give
    # the side below the cut (-pi*i, -i*sqrt), where mpmath gives the one
    # above; the model's formula holds there. asin, atan, asinh, acosh and
    # atanh are not functions of the complex model: refused with E-EVAL-005.
    import mpmath
    z = pool.symbol("z", domain=T.Domain.Complex)
    below = {"log", "sqrt"}  # the names whose -0 side is the conjugate
    for name in ("acos", "log", "sqrt"):
        ref = getattr(mpmath, name)
        e = pool.func(name, [z])
        for x in (-1e150, -7.5, -2.0, -1.0000001, -1.0, -0.5, 0.5, 1.0, 1.0000001, 2.0, 7.5, 1e150):
            want = complex(ref(mpmath.mpf(x)))
            for zero in (0.0, -0.0):
                r = T.evaluate(e, {z: complex(x, zero)}, mode="complex")
                assert r.status == "ok", (name, x, zero, r.reason)
                w = want.conjugate() if name in below and math.copysign(1, zero) < 0 else want
                got = r.value
                # exp(L/2) and log of a modulus lose |L| rounding units.
                tol = 4e-15 * (1.0 if name == "acos" else max(1.0, abs(math.log(abs(x)))))
                assert abs(got - w) <= tol * max(abs(w), 1e-300), (name, x, zero, got, w)
                if w.imag != 0:
                    assert math.copysign(1, got.imag) == math.copysign(1, w.imag), (name, x, zero, got, w)
    # Just off the cut both sides agree with mpmath, whatever the zero does.
    acos = pool.func("acos", [z])
    for p in (complex(2, 1e-300), complex(2, -1e-300), complex(-2, 1e-300), complex(-2, -1e-300)):
        got = T.evaluate(acos, {z: p}, mode="complex").value
        want = complex(mpmath.acos(mpmath.mpc(p)))
        assert abs(got - want) <= 4e-15 * abs(want) and math.copysign(1, got.imag) == math.copysign(1, want.imag), p
    for name in ("asin", "atan", "asinh", "acosh", "atanh"):
        for p in (complex(2.0, 0.0), complex(2.0, -0.0), complex(0.0, 2.0), complex(-0.0, -2.0)):
            r = T.evaluate(pool.func(name, [z]), {z: p}, mode="complex")
            assert (r.status, r.reason, r.value) == ("unsupported", "E-EVAL-005", None), (name, p)
    # arg refuses the whole non-positive real axis, for both zeros.
    for p in (complex(-2.0, 0.0), complex(-2.0, -0.0), complex(0.0, 0.0)):
        assert T.evaluate(pool.func("arg", [z]), {z: p}, mode="complex").reason == "E-EVAL-011", p


# --- eval_expr --------------------------------------------------------------------------


def reference_rows():
    rows = []
    for line in (REFERENCE / "primitive_values.tsv").read_text().splitlines():
        if line and not line.startswith("#"):
            rows.append(line.split("\t"))
    return rows


def test_eval_expr_over_every_builtin_against_mpmath(pool):
    x, y, z, w = (pool.symbol(n) for n in "xyzw")
    scale = pool.rational(2, 3) * (y ** pool.integer(2) + pool.integer(1))
    first = pool.rational(3, 4) * x
    names = set()
    rows = reference_rows()
    assert len(rows) > 500
    for name, xs, ys, zs, ws, ref in rows:
        args = [first] + ([z] if zs != "-" else []) + ([w] if ws != "-" else [])
        e = scale * pool.func(name, args)
        b = {x: float(xs), y: float(ys)}
        if zs != "-":
            b[z] = float(zs)
        if ws != "-":
            b[w] = float(ws)
        want = float(ref)
        # The incomplete elliptic integrals come from a quadrature to an
        # absolute 1e-11 (an open fault of their kernels): about 5e-13 here.
        tol = 2e-12 if name in ("EllipticF", "EllipticPi") or (name == "EllipticE" and len(args) == 2) else 1e-13
        for _ in range(3):  # the first calls walk the tree, later ones run the compiled program
            got = T.eval_expr(e, b)
            assert abs(got - want) <= tol * abs(want), (name, xs, got, ref)
        names.add(name)
    assert len(names) == 45
    # The functions without a double value: not evaluable, never NaN.
    for name in ("re", "im", "arg", "conjugate", "diracdelta"):
        for _ in range(3):
            with pytest.raises(ValueError, match="could not be evaluated"):
                T.eval_expr(scale * pool.func(name, [first]), {x: 0.5, y: 1.0})


def test_functions_outside_an_evaluator_are_refused_never_nan(pool, x):
    """Each evaluator knows its own set of functions; a function outside it
    is a refusal in every mode (an unknown name in all of them), never a
    NaN value, whether eval_expr walks the tree or runs its program."""
    cases = [  # function, eval_expr value or None, evaluate reason by mode (None: a value)
        ("frobnicate", None, {"exact": "E-EVAL-005", "f64": "E-EVAL-005", "complex": "E-EVAL-005"}),
        ("tan", math.tan(0.5) * 2 + 1, {"exact": "E-EVAL-005", "f64": "E-EVAL-005", "complex": "E-EVAL-005"}),
        ("re", None, {"exact": "E-EVAL-005", "f64": "E-EVAL-005", "complex": None}),
        ("sin", math.sin(0.5) * 2 + 1, {"exact": "E-EVAL-005", "f64": None, "complex": None}),
    ]
    for name, want, reasons in cases:
        e = pool.func(name, [x]) * 2 + 1
        for _ in range(3):
            if want is None:
                with pytest.raises(ValueError, match="could not be evaluated"):
                    T.eval_expr(e, {x: 0.5})
            else:
                assert T.eval_expr(e, {x: 0.5}) == want
        for mode, reason in reasons.items():
            r = T.evaluate(e, {x: Fraction(1, 2)}, mode=mode)
            assert r.reason == reason, (name, mode, r.reason)
            if reason is None:
                assert r.status == "ok" and abs(complex(r.value) - (pool_free_value(name, 0.5) * 2 + 1)) < 1e-15
            else:
                assert (r.status, r.value) == ("unsupported", None)
    r = T.evaluate(pool.func("frobnicate", [x]), {x: T.ArbBall(0.5)})
    assert (r.status, r.reason) == ("unsupported", "E-EVAL-010")


def pool_free_value(name, v):
    return {"re": v, "sin": math.sin(v)}[name]


def test_eval_expr_spec_values(pool, x, y):
    assert T.eval_expr(pool.symbol("pi"), {}) == 3.141592653589793
    with pytest.raises(ValueError, match=r"^expression could not be evaluated \(unbound variable or unsupported "
                                         r"node\): unbound symbol x \(give it a value in `bindings`\)$"):
        T.eval_expr(x + 1, {})
    with pytest.raises(T.DomainError) as info:
        T.eval_expr(1 / x, {x: 0.0})
    e = info.value
    assert (e.code, e.remediation, e.span) == ("E-EVAL-009", "result is not finite", None)
    assert str(e) == (
        "[E-EVAL-009] expression has no finite double value at this point: x^-1 divides by zero (its base is 0). "
        "This is not the same as a removable-singularity limit \u2014 if you want the limiting value, call "
        "cancel() first and evaluate the simplified expression, or use limit().\n"
        "Remediation: result is not finite")
    values = [
        (fn(pool, "heaviside", pool.integer(0)), 0.5),
        (fn(pool, "round", pool.rational(-1, 2)), -1.0),
        (fn(pool, "atan2", pool.integer(1), pool.integer(0)), math.pi / 2),
        (fn(pool, "EllipticK", pool.integer(0)), math.pi / 2),
        (fn(pool, "EllipticE", pool.integer(1)), 1.0),
        (fn(pool, "dilog", pool.integer(1)), 1.6449340668482264),
        (fn(pool, "li", pool.integer(0)), 0.0),
    ]
    for e, want in values:
        assert T.eval_expr(e, {}) == want, e
    for e in (fn(pool, "EllipticK", pool.integer(1)), fn(pool, "lambert_w", pool.rational(-3679, 10000))):
        with pytest.raises(ValueError, match="could not be evaluated"):
            T.eval_expr(e, {})


def test_eval_expr_arguments(pool, x):
    with pytest.raises(TypeError, match="bindings"):
        T.eval_expr(x, [(x, 1.0)])
    with pytest.raises(TypeError, match="bindings"):
        T.eval_expr(3, [(x, 1.0)])  # the bindings are checked first
    with pytest.raises(TypeError, match="expr"):
        T.eval_expr(3, {})
    other = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError, match=r"^\[E-POOL-001\] eval_expr\(\): a binding key belongs to a different "
                                          r"ExprPool than the expression"):
        T.eval_expr(x, {other: 1.0})
    with pytest.raises(TypeError):
        T.eval_expr(x, {x: "1.0"})
    with pytest.raises(TypeError):
        T.eval_expr(x, {x: 1j})
    assert T.eval_expr(x, {x: Fraction(1, 4)}) == 0.25
    d = T.diff(x ** 3, x)
    assert T.eval_expr(d, {x: 2.0}) == 12.0
    deep = x
    for _ in range(2100):
        deep = T.sin(deep)
    with pytest.raises(T.DepthLimitError):
        T.eval_expr(deep, {x: 0.1})


def test_eval_expr_repeated_calls_agree_with_the_first(pool, x, y):
    """The first call walks the tree; repeats run a compiled program. Both
    must give the same bits, and no value in the same places."""
    big = pool.integer(2**53 + 1)
    exprs = [
        T.sin(x) * y + T.exp(-x * x) / (1 + y ** 2),
        (x - 1) ** big + x ** pool.rational(1, 3),  # the parity of a huge exponent
        T.log(x) + T.sqrt(y) + pool.symbol("pi") * x,
        x * 0 + pool.func("lambert_w", [x]),  # refuses below -1/e
        fn(pool, "Ei", x) + fn(pool, "gamma", y) + fn(pool, "atan2", x, y),
        pool.add([x, y, pool.integer(0)]) * pool.integer(-1),
    ]
    rnd = random.Random(11)
    points = [(rnd.uniform(-3, 3), rnd.uniform(-3, 3)) for _ in range(40)] + [(-0.0, -0.0), (0.0, 1.0)]

    def run(e, b):
        try:
            return ("value", T.eval_expr(e, b))
        except ValueError as err:
            return ("error", type(err).__name__)

    for e in exprs:
        first = [run(e, {x: a, y: b}) for a, b in points]
        again = [run(e, {x: a, y: b}) for a, b in points]
        for (k1, v1), (k2, v2) in zip(first, again):
            assert k1 == k2
            if k1 == "value":
                assert v1 == v2 and math.copysign(1, v1) == math.copysign(1, v2)
    # Another binding set (keys) is another program; a symbol left out has
    # no value whether compiled or not.
    for _ in range(3):
        with pytest.raises(ValueError):
            T.eval_expr(x + y, {x: 1.0})
    assert T.eval_expr(x + y, {y: 2.0, x: 1.0}) == 3.0
    # An expression without a program (Piecewise) stays with the tree.
    pw = T.piecewise([(pool.lt(x, pool.integer(0)), -x)], x)
    for v in (-2.0, 3.0, -5.0):
        assert T.eval_expr(pw, {x: v}) == abs(v)
    # Pools die and their addresses come back: never an answer for another pool.
    for i in range(30):
        p = T.ExprPool()
        a = p.symbol("a")
        e = a * (i + 1) if i % 2 else a + i
        for _ in range(3):
            assert T.eval_expr(e, {a: 2.0}) == (2.0 * (i + 1) if i % 2 else 2.0 + i)
        del p, a, e


def test_eval_expr_of_a_large_program_from_several_threads(pool):
    """A program of many registers runs without the interpreter lock on
    registers of its own: calls from four threads with values of their own
    give the same bits as the first calls (a tree walk, a compilation, runs
    of the program), which agree with a sum in Python."""
    vs = [pool.symbol(f"w{i}") for i in range(6000)]
    s = pool.add([T.sin(v) * T.cos(v) for v in vs])
    bindings = [{v: ((i * 7 + j) % 13) / 5.0 for j, v in enumerate(vs)} for i in range(4)]
    first = [T.eval_expr(s, b) for b in bindings]
    for b, f in zip(bindings, first):
        assert math.isclose(f, math.fsum(math.sin(t) * math.cos(t) for t in b.values()), rel_tol=1e-12)
    results = {i: [] for i in range(4)}

    def work(i):
        for _ in range(5):
            results[i].append(T.eval_expr(s, bindings[i]))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(results[i] == [first[i]] * 5 for i in range(4)), (first, results)


def test_budget_stops_evaluation(pool, x):
    e = pool.add([pool.integer(i + 1) * T.sin(x + i) for i in range(20000)])
    for call in (lambda: T.eval_expr(e, {x: 0.5}), lambda: T.evaluate(e, {x: 0.5}, mode="complex"),
                 lambda: T.evaluate(pool.add([pool.integer(i) * (x + i) for i in range(20000)]), {x: 1},
                                    mode="exact")):
        T.push_budget(max_steps=3)
        try:
            with pytest.raises(T.BudgetExceededError) as info:
                call()
            assert info.value.code == "E-BUDGET-002"
        finally:
            T.pop_budget()
        call()  # without the frame it runs to the end


# --- ArbBall and EvaluationResult ---------------------------------------------------------


def test_arb_ball_class():
    b = T.ArbBall(1.0, -0.5)
    assert (b.lo, b.hi, b.mid, b.rad) == (0.5, 1.5, 1.0, 0.5)
    assert T.ArbBall(0.1).is_exact and not T.ArbBall(0.1, 1e-300).is_exact
    with pytest.raises(ValueError, match=r"precision must be between 1 and 16777216 bits \(got 0\)"):
        T.ArbBall(1.0, 0.0, prec=0)
    assert T.ArbBall(1.0, 0.0, prec=16777216).is_exact
    with pytest.raises(ValueError, match="log undefined for a ball containing non-positive values"):
        T.ArbBall(0.0, 1.0).log()
    assert T.ArbBall(1.0, 1.0).sqrt().lo <= 0.0
    with pytest.raises(ValueError, match="sqrt undefined for a ball containing negative values"):
        T.ArbBall(1.0, 2.0).sqrt()
    with pytest.raises(ZeroDivisionError, match="division by a ball containing zero"):
        T.ArbBall(1.0) / T.ArbBall(0.0, 0.5)
    with pytest.raises(TypeError):
        T.ArbBall(1.0) + 1.0
    with pytest.raises(TypeError):
        1.0 + T.ArbBall(1.0)
    n = T.ArbBall(float("nan"))
    assert (n.lo, n.hi, n.is_exact, n.contains(12345.0)) == (-math.inf, math.inf, False, True)
    assert repr(T.ArbBall(1.5, 1e-10)) == "ArbBall(1.500000 \u00b1 1.00e-10)"
    assert str(T.ArbBall(2.0)) == "ArbBall(2.000000 \u00b1 0.00e0)"
    third = T.ArbBall(1.0) / T.ArbBall(3.0)
    # Endpoints that are not doubles round outward to the neighbouring doubles.
    assert third.lo < 1 / 3 < third.hi or (third.lo, third.hi) == (math.nextafter(1 / 3, 0), 1 / 3) \
        or (third.lo, third.hi) == (1 / 3, math.nextafter(1 / 3, 1))
    assert third.hi == math.nextafter(third.lo, math.inf)
    big = T.ArbBall(1e308, 1e308)
    assert big.hi == math.inf
    s = (T.ArbBall(0.5, 0.1).sin() * T.ArbBall(2.0) - T.ArbBall(1.0)).exp()
    for t in (0.4, 0.5, 0.6):
        assert s.contains(math.exp(2 * math.sin(t) - 1))
    assert (-T.ArbBall(2.0, 0.25)).lo == -2.25


def test_evaluation_result_has_no_constructor(pool, x):
    r = T.evaluate(x, {x: 1})
    assert type(r).__name__ == "EvaluationResult"
    with pytest.raises(TypeError):
        type(r)()
    with pytest.raises(AttributeError):
        r.status = "ok"


# --- the one-binding calls against the general reading ------------------------------------


class _Int(int):
    """An int that the one-binding route leaves to the general reading."""


class _Float(float):
    """A float that the one-binding route leaves to the general reading."""


def _fields(r):
    return (r.status, r.backend, r.requested_mode, r.requested_precision_bits, r.achieved_precision_bits, r.reason,
            r.is_enclosure)


def _same_value(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    return a == b and type(a) is type(b)


def test_one_binding_calls_answer_as_the_general_reading(pool, x):
    # evaluate(e, {x: v}) with a plain int or float takes the short route;
    # subclasses, a second (unused) binding and keyword arguments take the
    # general one. Small expressions keep the interpreter lock, large ones
    # (and huge powers) release it: all must answer alike.
    rnd = random.Random(11)
    spare = pool.symbol("spare")
    exprs = [random_expression(pool, {x: Fraction(0)}, rnd, d)[0] for d in (1, 2, 2, 3, 4, 4) for _ in range(12)]
    exprs += [(x ** 64) ** 64, x ** 65, 1 / (x - 2), pool.add([pool.integer(k) * x ** k for k in range(40)]),
              T.sin(x) + 1, pool.symbol("unbound") + x]
    for e in exprs:
        for v in (-3, 0, 2, 7, 2**62, 2**70, 0.0, -0.5, 0.75, 2.0, 1e300, float("inf"), float("nan")):
            plain = T.evaluate(e, {x: v})
            sub = _Int(v) if isinstance(v, int) else _Float(v)
            for other in (T.evaluate(e, {x: sub}), T.evaluate(e, {x: v, spare: 0}),
                          T.evaluate(e, bindings={x: v}, mode="auto")):
                assert _fields(plain) == _fields(other), (e, v)
                assert _same_value(plain.value, other.value), (e, v, plain.value, other.value)
    assert T.evaluate((x ** 64) ** 64, {x: 3}).value == Fraction(3 ** 4096)
    assert T.evaluate(x * x + 3 * x + 1, {x: -7}).value == Fraction(29)


def test_one_binding_calls_check_keys_and_budgets(pool, x):
    other = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError):
        T.evaluate(x + 1, {other: 1.5})
    with pytest.raises(TypeError):
        T.evaluate(x + 1, {"x": 1.5})
    e = pool.add([pool.integer(i) * (x + i) for i in range(20000)])
    for v in (1, 0.5):
        T.push_budget(max_steps=3)
        try:
            with pytest.raises(T.BudgetExceededError):
                T.evaluate(e, {x: v})
        finally:
            T.pop_budget()


def test_exact_results_are_plain_fractions(pool, x):
    # Fractions are made from their reduced parts without the constructor:
    # each must be the constructor's Fraction in every observable way.
    for v, want in ((7, Fraction(71)), (-7, Fraction(29)), (0, Fraction(1)), (2**80, Fraction(2**160 + 3 * 2**80 + 1))):
        got = T.evaluate(x * x + 3 * x + 1, {x: v}).value
        assert type(got) is Fraction and got == want and hash(got) == hash(want)
        assert (got.numerator, got.denominator) == (want.numerator, want.denominator)
    got = T.evaluate(1 / (x * 6 - 2), {x: -1}).value
    assert (got.numerator, got.denominator) == (-1, 8) and str(got) == "-1/8" and got + Fraction(1, 8) == 0
    assert repr(T.evaluate(x / 3, {x: 2 ** 70}).value) == repr(Fraction(2 ** 70, 3))


def test_subs_folds_what_became_decidable(pool, x, y):
    # subs skips the predicate fold for results that surely hold no
    # comparison; one deep inside a large result is still folded.
    three = pool.integer(3)
    pw = T.piecewise([(pool.lt(x, three), x)], 2 * x)
    big = pool.add([pool.integer(i) * y ** i for i in range(1, 40)])
    one, five = pool.integer(1), pool.integer(5)
    assert T.subs(pool.lt(x, three), {x: 1}) == pool.pred_true()
    assert T.subs(pool.lt(x, three), {x: 5}) == pool.pred_false()
    assert T.subs(T.sin(pw) + y, {x: 1}) == y + T.sin(one)
    assert T.subs(big + pw, {x: 1}) == big + one
    assert T.subs(big * T.sin(pw), {x: 5}) == big * T.sin(2 * five)
    assert T.subs(big * pool.lt(y, x), {x: 1}) == big * pool.lt(y, one)
    rnd = random.Random(5)
    for _ in range(100):
        q = Fraction(rnd.randint(-9, 9), rnd.randint(1, 5))
        e, want = random_expression(pool, {x: q}, rnd, 3)
        for value in (q, _FractionSub(q)):
            r = T.subs(e, {x: value})
            assert T.evaluate(r, {}).value == want, (e, q)


class _FractionSub(Fraction):
    """A Fraction subclass, read through its numerator and denominator."""


def test_evaluate_check_order_and_result_records(pool, x, y):
    # Which refusal wins when several arguments are wrong, and the record
    # each accepted call fills. Texts are the documented ones, byte for
    # byte; values come from Fraction arithmetic and from mpmath.
    import mpmath

    other = T.ExprPool().symbol("x")
    deep = x
    for _ in range(2048):
        deep = T.sin(deep)  # depth 2049
    MODE = "mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'"
    PREC0 = "precision must be between 1 and 16777216 bits (got 0)"
    KEY = "[E-POOL-001] evaluate(): a binding key belongs to a different ExprPool than the expression"
    refusals = [
        # Arguments are read in order before any value is checked.
        (lambda: T.evaluate(1.5, [(x, 1)], mode="bad", precision_bits=0), TypeError, "argument 'expr'"),
        (lambda: T.evaluate(x, [(x, 1)], mode="bad", precision_bits=0), TypeError, "argument 'bindings'"),
        (lambda: T.evaluate(x, {}, mode=3, precision_bits=0), TypeError, "argument 'mode'"),
        (lambda: T.evaluate(x, {}, mode="bad", precision_bits=-1), OverflowError, "argument 'precision_bits'"),
        (lambda: T.evaluate(x, {}, mode="bad", precision_bits=2**32), OverflowError, "argument 'precision_bits'"),
        # Then the mode, then the precision (in every mode), then the depth,
        # then the keys.
        (lambda: T.evaluate(deep, {other: 1}, mode="AUTO", precision_bits=0), ValueError, MODE),
        (lambda: T.evaluate(deep, {other: 1}, mode="float"), ValueError, MODE),
        (lambda: T.evaluate(deep, {other: 1}, mode="f64", precision_bits=0), ValueError, PREC0),
        (lambda: T.evaluate(x, {}, mode="exact", precision_bits=16777217), ValueError,
         "precision must be between 1 and 16777216 bits (got 16777217)"),
        (lambda: T.evaluate(deep, {other: 1}), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.evaluate(x, {other: 1}), T.PoolError, KEY),
        (lambda: T.evaluate(x, {x: 1, other: 1.5}), T.PoolError, KEY),
        (lambda: T.evaluate(x, {x: 1j, other: 1}), T.PoolError, KEY),
        (lambda: T.evaluate(x, {other: T.ArbBall(1.0)}, mode="interval"), T.PoolError, KEY),
        # Route errors.
        (lambda: T.evaluate(x, {x: 1}, precision_bits=64), TypeError, "interval bindings must be ArbBall values"),
        (lambda: T.evaluate(x, {x: 1.0}, mode="interval"), TypeError, "interval bindings must be ArbBall values"),
        (lambda: T.evaluate(x, {x: "1"}, mode="complex"), TypeError,
         "complex bindings must be complex numbers (or real scalars in mode='complex')"),
        (lambda: T.evaluate(x, {x: 1j}, mode="f64"), TypeError, "must be real number, not complex"),
        (lambda: T.evaluate(x, {x: 1.5, y: "a"}), TypeError, "must be real number, not str"),
    ]
    for call, kind, text in refusals:
        with pytest.raises(kind) as info:
            call()
        message = str(info.value)
        assert message == text or (text.endswith(("'", " ")) and message.startswith(text)), (text, message)
        if kind in (T.PoolError, T.DepthLimitError):
            assert info.value.code == text[1:text.index("]")]

    ball = T.ArbBall(2.0)
    # (call, requested mode, requested precision, status, backend, reason,
    # achieved precision, check of the value)
    exact = lambda want: lambda v: type(v) is Fraction and v == want  # noqa: E731
    near = lambda want: lambda v: type(v) is float and abs(v - float(want)) <= 1e-15 * abs(float(want))  # noqa: E731
    cnear = lambda want: lambda v: type(v) is complex and abs(v - complex(want)) <= 1e-15  # noqa: E731
    inside = lambda want: lambda v: type(v) is T.ArbBall and v.lo <= float(want) <= v.hi  # noqa: E731
    none = lambda v: v is None  # noqa: E731
    records = [
        (lambda: T.evaluate(x + 1, {x: 2}), "auto", None, "ok", "exact_rational", None, None, exact(3)),
        (lambda: T.evaluate(x + y, {x: Fraction(1, 3), y: True}), "auto", None, "ok", "exact_rational", None, None,
         exact(Fraction(4, 3))),
        (lambda: T.evaluate(x, {x: 2**70}), "auto", None, "ok", "exact_rational", None, None, exact(2**70)),
        (lambda: T.evaluate(pool.integer(7), {}), "auto", None, "ok", "exact_rational", None, None, exact(7)),
        (lambda: T.evaluate(x + 1, {x: 0.5}), "auto", None, "ok", "interpreter_f64", None, 53, near(1.5)),
        (lambda: T.evaluate(x + 1, {x: 0.5}, mode="exact"), "exact", None, "unsupported", "none", "E-EVAL-002",
         None, none),
        # Exact mode stops reading at the first value that is not exact: the
        # key of another pool behind it is never reached.
        (lambda: T.evaluate(x, {x: 0.5, other: 1}, mode="exact"), "exact", None, "unsupported", "none",
         "E-EVAL-002", None, none),
        (lambda: T.evaluate(x, {x: decimal.Decimal("0.25")}), "auto", None, "ok", "interpreter_f64", None, 53,
         near(0.25)),
        (lambda: T.evaluate(x, {x: decimal.Decimal("0.25")}, mode="exact"), "exact", None, "unsupported", "none",
         "E-EVAL-002", None, none),
        # A Float literal with exact bindings: exact evaluation is final in "auto".
        (lambda: T.evaluate(x + 0.5, {x: 1}), "auto", None, "unsupported", "none", "E-EVAL-002", None, none),
        (lambda: T.evaluate(x + 0.5, {x: 1}, mode="f64", precision_bits=64), "f64", 64, "ok", "interpreter_f64",
         None, 53, near(1.5)),
        (lambda: T.evaluate(x + y, {x: 1}), "auto", None, "unsupported", "none", "E-EVAL-001", None, none),
        (lambda: T.evaluate(x ** 2, {x: 1e200}), "auto", None, "unsupported", "none", "E-EVAL-009", None, none),
        (lambda: T.evaluate(T.exp(x), {x: 0.5}), "auto", None, "ok", "interpreter_f64", None, 53,
         near(mpmath.exp(0.5))),
        (lambda: T.evaluate(x, {x: 1j}), "auto", None, "ok", "interpreter_complex_f64", None, 53, cnear(1j)),
        (lambda: T.evaluate(x, {x: (1.0, 2.0)}), "auto", None, "ok", "interpreter_complex_f64", None, 53,
         cnear(1 + 2j)),
        (lambda: T.evaluate(T.log(x), {x: -1}, mode="complex"), "complex", None, "ok", "interpreter_complex_f64",
         None, 53, cnear(mpmath.log(-1))),
        (lambda: T.evaluate(T.sqrt(x), {x: ball}), "auto", None, "ok", "mpfr_ball", None, 128,
         inside(mpmath.sqrt(2))),
        (lambda: T.evaluate(T.sqrt(x), {x: ball}, mode="interval", precision_bits=77), "interval", 77, "ok",
         "mpfr_ball", None, 77, inside(mpmath.sqrt(2))),
        (lambda: T.evaluate(T.log(x), {x: T.ArbBall(-1.0)}, precision_bits=64), "auto", 64, "unsupported", "none",
         "E-EVAL-010", None, none),
    ]
    for call, mode, bits, status, backend, reason, achieved, value_ok in records:
        r = call()
        got = (r.requested_mode, r.requested_precision_bits, r.status, r.backend, r.reason,
               r.achieved_precision_bits)
        assert got == (mode, bits, status, backend, reason, achieved), got
        assert value_ok(r.value), r.value
        assert r.is_enclosure == (backend == "mpfr_ball")
        assert (r.enclosure is r.value) if r.is_enclosure else r.enclosure is None

    # A dict subclass is read in its order; a value's conversion that grows
    # the dict ends the call.
    class Bindings(dict):
        pass

    assert T.evaluate(x - y, Bindings([(x, 5), (y, 2)])).value == 3
    d = {}

    class Grows:
        def __float__(self):
            d[pool.symbol("z")] = 1.0
            return 1.0

    d.update({x: Grows(), y: 1.0})
    with pytest.raises(RuntimeError, match="^dictionary changed size during iteration$"):
        T.evaluate(x, d, mode="f64")


def test_eval_expr_refusals_name_their_cause():
    """A symbol left unbound is named; the imaginary unit is said to be one,
    with the complex value, and evaluate(..., mode="complex") gives that
    value (checked against cmath)."""
    import cmath

    pool = T.ExprPool()
    x, pi, y = pool.symbol("x"), pool.symbol("pi"), pool.symbol("y")
    i = pool.imaginary_unit()
    fixed = "expression could not be evaluated (unbound variable or unsupported node)"
    with pytest.raises(ValueError) as info:
        T.eval_expr(x + T.sin(y), {x: 1.0})
    assert str(info.value).startswith(fixed) and "unbound symbol y" in str(info.value)
    for e, want in [(T.exp(i * pi), cmath.exp(1j * cmath.pi)), (x * i + 2, 2 + 0.5j)]:
        with pytest.raises(ValueError) as info:
            T.eval_expr(e, {x: 0.5})
        text = str(info.value)
        assert text.startswith(fixed) and "imaginary unit" in text and 'mode="complex"' in text, text
        r = T.evaluate(e, {x: 0.5}, mode="complex")
        assert r.status == "ok" and abs(complex(r.value) - want) < 1e-15
        re_part = float(text.split("its complex value is ")[1].split()[0])
        assert abs(re_part - want.real) < 1e-15


def test_eval_expr_rounds_each_leaf_and_each_operation():
    """What the docstring says: the leaves are the nearest doubles, the
    arithmetic is in doubles (10**30 + 1 − 10**30 is 0.0), and evaluate's
    exact mode gives the exact value."""
    from fractions import Fraction

    pool = T.ExprPool()
    big = pool.integer(10 ** 30)
    e = pool.integer(10 ** 30 + 1) - big
    assert T.eval_expr(e, {}) == float(10 ** 30 + 1) - float(10 ** 30) == 0.0
    r = T.evaluate(e, {}, mode="exact")
    assert r.status == "ok" and Fraction(str(r.value)) == 1
    q = pool.rational(1, 3)
    assert T.eval_expr(q, {}) == 1 / 3  # the leaf correctly rounded


@pytest.mark.parametrize(
    "v", [-0.36787944117144, -0.3678794411714423, -0.36787944117144227, -0.36787944117144233, -0.367879441171445]
)
def test_lambert_w_of_a_float_near_minus_one_over_e_is_not_folded_to_minus_one(pool, v):
    # W moves like sqrt(2(1 + e v)) next to -1/e, so a float a few ulps away
    # from it has a W well away from -1, and below it none that is real.
    mpmath = pytest.importorskip("mpmath")
    mpmath.mp.dps = 50
    ref = mpmath.lambertw(mpmath.mpf(v))
    got = T.simplify(pool.func("lambert_w", [pool.float(v)])).value
    assert got.node()[0] != "integer"
    if abs(mpmath.im(ref)) > 0:
        with pytest.raises(ValueError):
            T.eval_expr(got, {})
    else:
        # The double argument is exact; the error comes from the condition
        # number 1/sqrt(1 + e v) of W there.
        assert T.eval_expr(got, {}) == pytest.approx(float(mpmath.re(ref)), abs=1e-8)

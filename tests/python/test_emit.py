"""C emission from Python: emit_c_expr / emit_c_vec / emit_c / horner.

The emitted C is compiled with the system C compiler inside the test, loaded
with ctypes and compared with eval_expr on random expressions and at chosen
points. Argument errors and the refusal of names that are not C identifiers
are checked on the Python surface.
"""
import ctypes
import math
import random
import shutil
import subprocess

import pytest

import tessaryn as T

CC = shutil.which("cc") or shutil.which("gcc")


def compile_c(tmp_path, source, name):
    src = tmp_path / f"{name}.c"
    lib = tmp_path / f"lib{name}.so"
    src.write_text("#include <math.h>\n" + source)
    subprocess.run([CC, "-O1", "-fno-fast-math", "-ffp-contract=off", "-shared", "-fPIC", str(src), "-o",
                    str(lib), "-lm"], check=True)
    return ctypes.CDLL(str(lib))


UNARY = ["sin", "cos", "exp", "atan", "tanh", "sqrt", "log", "abs", "erf", "cbrt"]


def random_expr(rng, pool, vars_, depth):
    if depth == 0 or rng.random() < 0.2:
        r = rng.random()
        if r < 0.6:
            return rng.choice(vars_)
        if r < 0.8:
            return pool.integer(rng.randint(-5, 5))
        return pool.rational(rng.randint(-7, 7), rng.randint(1, 6))
    k = rng.random()
    a = random_expr(rng, pool, vars_, depth - 1)
    if k < 0.3:
        return a + random_expr(rng, pool, vars_, depth - 1)
    if k < 0.55:
        return a * random_expr(rng, pool, vars_, depth - 1)
    if k < 0.7:
        return a ** rng.choice([-1, 2, 3, 4, -3])
    return pool.func(rng.choice(UNARY), [a])


def close(a, b):
    # eval_expr reports every non-finite value as E-EVAL-009 (b is NaN then).
    if math.isnan(b):
        return not math.isfinite(a)
    if math.isinf(a) or math.isnan(a):
        return False
    return abs(a - b) <= 1e-12 * max(1.0, abs(a), abs(b))


def value_or_nan(expr, bindings):
    try:
        return T.eval_expr(expr, bindings)
    except T.DomainError:
        return math.nan
    except ValueError:
        return None


@pytest.mark.skipif(CC is None, reason="no C compiler")
def test_emitted_c_matches_eval_expr_on_random_expressions(tmp_path, pool, x, y):
    rng = random.Random(20261215)
    exprs = [random_expr(rng, pool, [x, y], 5) for _ in range(60)]
    source = "".join(T.emit_c_expr(e, [x, y], fn_name=f"f{i}") for i, e in enumerate(exprs))
    # One vector function over all of them: shared temporaries across outputs.
    source += T.emit_c_vec(exprs, [x, y], var_names=["a", "b"], fn_name="all_of_them")
    lib = compile_c(tmp_path, source, "random")
    out = (ctypes.c_double * len(exprs))()
    lib.all_of_them.restype = None
    lib.all_of_them.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.POINTER(ctypes.c_double)]
    compared = 0
    for (px, py) in [(0.5, -1.25), (2.0, 3.0), (-0.75, 0.125), (1e-3, 7.5), (-3.0, -2.0)]:
        lib.all_of_them(px, py, out)
        for i, e in enumerate(exprs):
            f = getattr(lib, f"f{i}")
            f.restype = ctypes.c_double
            f.argtypes = [ctypes.c_double, ctypes.c_double]
            got = f(px, py)
            assert got == out[i] or (math.isnan(got) and math.isnan(out[i]))
            want = value_or_nan(e, {x: px, y: py})
            if want is None:
                continue
            compared += 1
            assert close(got, want), (str(e), px, py, got, want)
    assert compared > 200


@pytest.mark.skipif(CC is None, reason="no C compiler")
def test_emitted_c_special_cases(tmp_path, pool, x, y):
    cases = [
        (pool.func("sign", [x]), [-2.0, -0.0, 0.0, 3.0]),
        (pool.func("gamma", [x]), [0.5, 4.0, 7.25]),
        (pool.func("floor", [x]) + pool.func("ceil", [x]) * 2, [-0.5, 2.5, -2.5]),
        (pool.func("max", [x, pool.func("sin", [x])]), [-1.0, 0.3]),
        (x ** T.ExprPool.integer(pool, 2 ** 53 + 1), [-1.0, 1.0]),
        (pool.func("sqrt", [x * x + 1]) * pool.func("sqrt", [x * x + 1]) + pool.func("sqrt", [x * x + 1]),
         [0.0, 2.0]),
        (x / 3 + pool.float(0.1), [1.0]),
    ]
    source = "".join(T.emit_c_expr(e, x, fn_name=f"g{i}") for i, (e, _) in enumerate(cases))
    lib = compile_c(tmp_path, source, "special")
    for i, (e, points) in enumerate(cases):
        f = getattr(lib, f"g{i}")
        f.restype = ctypes.c_double
        f.argtypes = [ctypes.c_double]
        for px in points:
            want = value_or_nan(e, {x: px})
            assert want is not None
            assert close(f(px), want), (str(e), px)
    # The polynomial function of emit_c against the polynomial's value.
    q = 3 * x ** 4 - 2 * x ** 2 + 7 * x - 11
    poly_lib = compile_c(tmp_path, T.emit_c(q, x, var_name="t", fn_name="q"), "poly")
    poly_lib.q.restype = ctypes.c_double
    poly_lib.q.argtypes = [ctypes.c_double]
    for px in [-2.0, 0.0, 0.5, 3.0]:
        assert poly_lib.q(px) == T.eval_expr(q, {x: px})


def test_horner_and_emit_c(pool, x, y):
    q = 3 * x ** 2 - 2 * x + 5
    h = T.horner(q, x)
    for px in [-3.0, 0.5, 2.0]:
        assert T.eval_expr(h, {x: px}) == T.eval_expr(q, {x: px})
    assert T.emit_c(q, x) == "double eval_poly(double x) {\n    return 5.0 + x * (-2.0 + x * (3.0));\n}\n"
    assert T.emit_c(q, [x]) == T.emit_c(q, (x,))
    assert "return 0.0;" in T.emit_c(pool.integer(0), x)
    with pytest.raises(ValueError):
        T.horner(x / 2, x)
    with pytest.raises(ValueError):
        T.emit_c(x * y, x)
    with pytest.raises(TypeError, match="var must be an Expr"):
        T.emit_c(q, "x")
    with pytest.raises(TypeError, match="got a sequence of length 2"):
        T.emit_c(q, [x, y])
    other = T.ExprPool().symbol("x")
    with pytest.raises(T.PoolError):
        T.emit_c(q, [other, x])
    with pytest.raises(T.PoolError):
        T.horner(q, other)


def test_emit_arguments_and_refusals(pool, x, y):
    e = pool.func("sin", [x]) + x ** 2
    text = T.emit_c_expr(e, x)
    assert text.startswith("double f(double x) {\n") and text.endswith("}\n")
    assert T.emit_c_vec([pool.func("sin", [x]), pool.func("cos", [x])], x) == \
        "void eval_vec(double x, double *out) {\n    out[0] = sin(x);\n    out[1] = cos(x);\n}\n"
    with pytest.raises(ValueError, match=r"same length \(got 2 and 1\)"):
        T.emit_c_expr(e, [x, y], var_names="a")
    with pytest.raises(ValueError, match="requires at least one expression"):
        T.emit_c_vec([], x)
    with pytest.raises(ValueError, match="no C math.h equivalent"):
        T.emit_c_expr(pool.func("diracdelta", [x]), x)
    with pytest.raises(ValueError, match="symbol 'y' is not listed"):
        T.emit_c_expr(x + y, x)
    with pytest.raises(TypeError, match="vars must be an Expr or a list of Expr"):
        T.emit_c_expr(e, "x")
    with pytest.raises(TypeError, match="var_names must be a str or list of str"):
        T.emit_c_expr(e, x, var_names=3)
    with pytest.raises(T.PoolError):
        T.emit_c_expr(e, T.ExprPool().symbol("x"))
    # Caller text never reaches the C source unchecked.
    for bad_fn in ["f(double q){}//", "1f", "int", "sin", "_t3", "f g"]:
        with pytest.raises(ValueError, match="cannot be used as the function name"):
            T.emit_c_expr(e, x, fn_name=bad_fn)
        with pytest.raises(ValueError, match="cannot be used as the function name"):
            T.emit_c_vec([e], x, fn_name=bad_fn)
        with pytest.raises(ValueError, match="cannot be used as the function name"):
            T.emit_c(x + 1, x, fn_name=bad_fn)
    for bad_var in ["x); system(\"rm\"", "double", "α", "x-1"]:
        with pytest.raises(ValueError, match="cannot be used as a variable name"):
            T.emit_c_expr(e, x, var_names=bad_var)
        with pytest.raises(ValueError, match="cannot be used as a variable name"):
            T.emit_c(x + 1, x, var_name=bad_var)
    with pytest.raises(ValueError, match="cannot be used as a variable name"):
        T.emit_c_expr(pool.symbol("α") + 1, pool.symbol("α"))
    with pytest.raises(ValueError, match="cannot be used as a variable name"):
        T.emit_c_vec([x], x, var_names="out")
    with pytest.raises(ValueError, match="both be named 'a'"):
        T.emit_c_expr(x + y, [x, y], var_names=["a", "a"])

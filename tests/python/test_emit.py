"""C emission from Python: emit_c_expr / emit_c_vec / emit_c / horner.

The emitted C is compiled with the system C compiler inside the test, loaded
with ctypes and compared with eval_expr on random expressions and at chosen
points. Argument errors and the refusal of names that are not C identifiers
are checked on the Python surface.
"""
import ctypes
import math
import random
import re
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


def test_emit_c_of_a_dense_polynomial_is_its_horner_form(pool, x):
    # Degree 400 with large coefficients of both signs: the returned body,
    # read as an exact expression over the integers, is the polynomial.
    from fractions import Fraction
    coeffs = [(-1) ** i * (123456789 + 7 * i) for i in range(401)]
    q = pool.add([pool.integer(c) * x ** i for i, c in enumerate(coeffs)])
    src = T.emit_c(q, x, var_name="t")
    body = src.split("return ", 1)[1].rsplit(";", 1)[0]
    # c0 + t * (c1 + t * (... + t * (cN)...)): too deep for Python's parser,
    # so read level by level.
    depth = len(body) - len(body.rstrip(")"))
    levels = body[:len(body) - depth].split(" + t * (")
    assert len(levels) == depth + 1 == len(coeffs)
    read = [int(c.removesuffix(".0")) for c in levels]
    assert read == coeffs
    for t in (Fraction(-3, 2), Fraction(1, 3), Fraction(2)):
        value = Fraction(0)
        for c in reversed(read):
            value = value * t + c
        assert value == sum(c * t ** i for i, c in enumerate(coeffs))


def test_horner_admits_a_long_sum_of_monomials_by_its_true_size(pool, x):
    # 40000 monomials of coefficient 1 hold a few hundred kilobytes; the
    # size estimate must not count each x^k as k bits and refuse them under
    # a 100 MB limit.
    e = pool.add([x ** i for i in range(40000)])
    free = T.horner(e, x)
    T.push_budget(max_bytes=100 * 2 ** 20)
    try:
        assert T.horner(e, x) == free
    finally:
        T.pop_budget()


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


# --- StableHLO ------------------------------------------------------------------------------

def hlo_body(text):
    lines = text.split("\n")
    return lines[2:-3], lines[-3]


def test_stablehlo_texts(pool, x, y):
    assert T.to_stablehlo(x, [x]) == ("module {\n  func.func @tessaryn_fn(%arg0: tensor<f64>) -> tensor<f64> {\n"
                                      "    \n    return %arg0 : tensor<f64>\n  }\n}")
    t = T.to_stablehlo(x + y, [x, y], "f")
    assert "func.func @f(%arg0: tensor<f64>, %arg1: tensor<f64>) -> tensor<f64> {" in t
    assert hlo_body(t) == (["    %v0 = stablehlo.add %arg0, %arg1 : tensor<f64>"],
                           "    return %v0 : tensor<f64>")
    assert hlo_body(T.to_stablehlo(x ** 2, [x]))[0] == ["    %v0 = stablehlo.multiply %arg0, %arg0 : tensor<f64>"]
    assert hlo_body(T.to_stablehlo(x ** -1, [x]))[0] == [
        "    %v0 = stablehlo.constant dense<1.0> : tensor<f64>",
        "    %v1 = stablehlo.divide %v0, %arg0 : tensor<f64>"]
    assert hlo_body(T.to_stablehlo(pool.func("exp", [x]) ** 0, [x]))[0][-1] == \
        "    %v1 = stablehlo.constant dense<1.0> : tensor<f64>"
    assert hlo_body(T.to_stablehlo(x ** 3, [x]))[0] == [
        "    %v0 = stablehlo.constant dense<3.0> : tensor<f64>",
        "    %v1 = stablehlo.power %arg0, %v0 : tensor<f64>"]
    assert "dense<0.5>" in T.to_stablehlo(x + pool.rational(1, 2), [x])
    assert "dense<1" + "0" * 20 + ".0>" in T.to_stablehlo(x + 10 ** 20, [x])
    body, ret = hlo_body(T.to_stablehlo(pool.func("tan", [x]), [x]))
    assert body == ["    %v1 = stablehlo.sine %arg0 : tensor<f64>", "    %v2 = stablehlo.cosine %arg0 : tensor<f64>",
                    "    %v0 = stablehlo.divide %v1, %v2 : tensor<f64>"]
    assert ret == "    return %v0 : tensor<f64>"
    big_odd = T.to_stablehlo(x ** pool.integer(2 ** 53 + 1), [x])
    assert "stablehlo.select" in big_odd and "compare LT" in big_odd
    for refused in [x + y, T.piecewise([(pool.lt(x, pool.integer(0)), -x)], x), pool.func("atan", [x]),
                    pool.func("erf", [x])]:
        assert T.to_stablehlo(refused, [x]) == ""


HLO_OPS = {"add": lambda a, b: a + b, "subtract": lambda a, b: a - b, "multiply": lambda a, b: a * b,
           "divide": lambda a, b: a / b, "power": lambda a, b: a ** b, "negate": lambda a: -a, "abs": abs,
           "exponential": math.exp, "exponential_minus_one": math.expm1, "sine": math.sin, "cosine": math.cos,
           "log": math.log, "sqrt": math.sqrt, "tanh": math.tanh}


def run_hlo(text, args):
    # The value of a module's function of scalars, its operations taken as
    # the C library's double operations.
    values = {f"%arg{i}": a for i, a in enumerate(args)}
    for line in hlo_body(text)[0]:
        m = re.fullmatch(r"\s*(%\w+) = stablehlo\.(\w+) (.*) : tensor<f64>", line)
        name, op, operands = m.groups()
        if op == "constant":
            values[name] = float(re.fullmatch(r"dense<(.*)>", operands).group(1))
        else:
            values[name] = HLO_OPS[op](*(values[o.strip()] for o in operands.split(",")))
    return values[re.fullmatch(r"\s*return (%\w+) : tensor<f64>", hlo_body(text)[1]).group(1)]


def test_stablehlo_values_against_mpmath(pool, x):
    # The hyperbolic functions are formulas of exponentials: near 0 and far
    # from it they keep the digits of the function.
    mpmath = pytest.importorskip("mpmath")
    cases = [("sinh", mpmath.sinh), ("cosh", mpmath.cosh), ("tan", mpmath.tan), ("tanh", mpmath.tanh)]
    points = [1e-300, -1e-20, 1e-8, -3e-5, 0.5, -3.0, 20.0, -700.0, 1.5707963267948966]
    with mpmath.workprec(200):
        for name, ref in cases:
            text = T.to_stablehlo(pool.func(name, [x]), [x])
            for v in points:
                want = float(ref(mpmath.mpf(v)))
                got = run_hlo(text, [v])
                assert abs(got - want) <= 1e-15 * abs(want), (name, v, got, want)


def test_stablehlo_shared_dag_is_lowered_once(pool, x):
    s = pool.func("sin", [x])
    body, _ = hlo_body(T.to_stablehlo(s * s, [x]))
    assert body == ["    %v0 = stablehlo.sine %arg0 : tensor<f64>",
                    "    %v1 = stablehlo.multiply %v0, %v0 : tensor<f64>"]
    e = x
    for _ in range(80):  # 2^80 paths through the DAG
        e = pool.func("sin", [e]) * e + 1
    text = T.to_stablehlo(e, [x])
    assert 0 < len(text.split("\n")) < 1000


def test_stablehlo_names_are_checked(pool, x):
    for bad in ["f(", "1f", "f g", "a}\nfunc.func @evil", ""]:
        with pytest.raises(ValueError, match="cannot be used as the StableHLO function name"):
            T.to_stablehlo(x, [x], bad)
    assert "@my.fn$1(" in T.to_stablehlo(x, [x], "my.fn$1")
    with pytest.raises(T.PoolError):
        T.to_stablehlo(x, [T.ExprPool().symbol("x")])


# --- plots ----------------------------------------------------------------------------------

def test_plot_dot(pool, x):
    e = x + 1
    d = T.plot_dot(e)
    lines = d.split("\n")
    assert lines[0] == "digraph expr {"
    assert lines[1] == '  node [shape=box fontname="Courier" fontsize=10];'
    assert len(lines[0]) + len(lines[1]) + 2 == 66
    assert d.endswith("}\n")
    boxes = [l for l in lines if "[label=" in l]
    edges = [l for l in lines if "->" in l]
    assert len(boxes) == 3 and len(edges) == 2
    assert '[label="sym\\nx"]' in d and '[label="int\\n1"]' in d and '[label="Add"]' in d
    # A child's box comes before the edge to it.
    for edge in edges:
        child = edge.split("-> ")[1].rstrip(";")
        assert d.index(f"  {child} [label=") < d.index(edge)
    s = pool.func("sin", [x])
    d2 = T.plot_dot(s * s)
    assert d2.count('[label="fn\\nsin"]') == 1 and d2.count("->") == 3
    weird = pool.symbol('a"b\\c\nd')
    d3 = T.plot_dot(weird + 1)
    assert '[label="sym\\na\\"b\\\\c\\nd"]' in d3
    assert d3.count("\n") == 8  # header, three boxes, two edges, closing line


def test_plot_svg(pool, x):
    svg = T.plot_svg(pool.integer(3), x, 0.0, 1.0, n_pts=5)
    lines = svg.split("\n")
    assert lines[0] == '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400" viewBox="0 0 640 400">'
    assert lines[1] == '  <rect width="640" height="400" fill="#ffffff"/>'
    assert lines[3] == "</svg>" and not svg.endswith("\n")
    pts = lines[2].split('points="')[1].split('"')[0].split(" ")
    assert pts == ["10.00,10.00", "165.00,10.00", "320.00,10.00", "475.00,10.00", "630.00,10.00"]
    inv = pow(x, -1)
    assert len(T.plot_svg(inv, x, -1.0, 1.0, n_pts=10).split('points="')[1].split('"')[0].split(" ")) == 10
    assert len(T.plot_svg(inv, x, -1.0, 1.0, n_pts=11).split('points="')[1].split('"')[0].split(" ")) == 10
    empty = T.plot_svg(pool.func("log", [x]), x, -2.0, -1.0)
    assert '<text x="320" y="200" font-size="12" fill="#888888" text-anchor="middle">no finite values</text>' in empty
    assert len(T.plot_svg(x, x, 0.0, 1.0, n_pts=0).split('points="')[1].split('"')[0].split(" ")) == 2
    # Values drawn higher are larger: y of x at the right end is the top padding.
    line = T.plot_svg(x, x, 0.0, 2.0, width=100, height=50, n_pts=2, padding=5)
    assert 'points="5.00,45.00 95.00,5.00"' in line
    # Small values keep their shape: the scale is relative to their size.
    for scale in (pool.rational(1, 10 ** 20), pool.rational(1, 10 ** 300)):
        assert 'points="10.00,390.00 320.00,200.00 630.00,10.00"' in T.plot_svg(x * scale, x, 0.0, 1.0, n_pts=3)


def test_plot_svg_refusals(pool, x):
    with pytest.raises(ValueError, match="lo != hi"):
        T.plot_svg(x, x, 1.0, 1.0)
    with pytest.raises(ValueError, match="finite interval"):
        T.plot_svg(x, x, 0.0, float("inf"))
    with pytest.raises(ValueError, match="finite interval"):
        T.plot_svg(x, x, -1.7e308, 1.7e308)
    with pytest.raises(ValueError, match="2 \\* padding"):
        T.plot_svg(x, x, 0.0, 1.0, width=20, padding=10)
    with pytest.raises(ValueError, match="2 \\* padding"):
        T.plot_svg(x, x, 0.0, 1.0, height=5, padding=10)
    with pytest.raises(ValueError, match="n_pts must be at most 10000000 \\(got 10000001\\)"):
        T.plot_svg(x, x, 0.0, 1.0, n_pts=10000001)
    with pytest.raises(T.PoolError):
        T.plot_svg(x, T.ExprPool().symbol("x"), 0.0, 1.0)
    assert T.plot_svg(x, x, 1.0, 0.0, n_pts=2, width=100, height=50, padding=5).count("points") == 1


def test_emitters_stop_on_the_budget(pool, x):
    # Thousands of distinct nodes: the walks of the C and StableHLO printers
    # tick the step limit and the call reports the stop, not a text.
    e = pool.add([T.sin(x * pool.integer(k)) for k in range(1, 3000)])
    assert "sin" in T.emit_c_expr(e, [x]) and "sine" in T.to_stablehlo(e, [x])
    for emit in (lambda: T.emit_c_expr(e, [x]), lambda: T.to_stablehlo(e, [x])):
        T.push_budget(max_steps=50)
        try:
            with pytest.raises(T.BudgetExceededError) as err:
                emit()
        finally:
            T.pop_budget()
        assert err.value.code == "E-BUDGET-002"
        assert emit() is not None  # without the frame the same call answers


def test_a_doubling_text_stops_between_copies(pool, x):
    # e -> e*(1 + e): a DAG of about 90 nodes whose C text doubles at every
    # level (sums and products are not hoisted). Past 2^16 bytes each copy
    # is charged to the step limit, so the stop comes long before the text
    # runs to gigabytes; thirteen levels still print in full.
    e = x + 1
    for _ in range(13):
        e = e * (1 + e)
    small = T.emit_c_expr(e, [x])
    assert len(small) > 40000 and small.count("x") == 2 ** 13 + 1  # the leaves and the parameter
    for _ in range(17):
        e = e * (1 + e)
    for emit in (lambda: T.emit_c_expr(e, [x]), lambda: T.emit_c_vec([e], [x])):
        T.push_budget(max_steps=2000)
        try:
            with pytest.raises(T.BudgetExceededError) as err:
                emit()
        finally:
            T.pop_budget()
        assert err.value.code == "E-BUDGET-002"


def test_export_and_plot_refusal_order_texts_and_documents(pool, x, y):
    # to_lean, emit_c, horner, plot_dot, plot_svg and version: which refusal
    # wins when several arguments are wrong, the texts byte for byte, and the
    # documents (worked out by hand from the layout they follow).
    other = T.ExprPool().symbol("x")
    deep = x
    for _ in range(2048):
        deep = T.sin(deep)  # depth 2049
    VAR_KIND = ("var must be an Expr (the polynomial variable), or a one-element list/tuple containing one, e.g. "
                "emit_c(expr, x) or emit_c(expr, [x])")
    VAR_LEN = ("var must be a single Expr (or a one-element list/tuple); got a sequence of length {}. emit_c only "
               "supports univariate polynomials.")
    cases = [
        (lambda: T.to_lean(3), TypeError, "to_lean() expects an Expr or DerivedResult"),
        (lambda: T.to_lean("x"), TypeError, "to_lean() expects an Expr or DerivedResult"),
        (lambda: T.to_lean(deep), T.DepthLimitError, "[E-DEPTH-001] "),
        # emit_c reads expr, var_name, fn_name, then var; the pool check
        # comes before the length of a sequence, the depth of expr after.
        (lambda: T.emit_c(3, "x", var_name=1), TypeError, "argument 'expr'"),
        (lambda: T.emit_c(deep, "x", var_name=1), TypeError, "argument 'var_name': expected str, got int"),
        (lambda: T.emit_c(deep, "x", fn_name=1), TypeError, "argument 'fn_name': expected str, got int"),
        (lambda: T.emit_c(deep, "x"), TypeError, VAR_KIND),
        (lambda: T.emit_c(deep, 3), TypeError, VAR_KIND),
        (lambda: T.emit_c(deep, [other, x]), T.PoolError,
         "[E-POOL-001] emit_c(): `seq` belongs to a different ExprPool than `expr`"),
        (lambda: T.emit_c(deep, other), T.PoolError,
         "[E-POOL-001] emit_c(): `e` belongs to a different ExprPool than `expr`"),
        (lambda: T.emit_c(deep, []), TypeError, VAR_LEN.format(0)),
        (lambda: T.emit_c(deep, (x, y)), TypeError, VAR_LEN.format(2)),
        (lambda: T.emit_c(deep, [x]), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.emit_c(T.sin(x), x), ValueError, "function 'sin' cannot appear in a polynomial"),
        (lambda: T.emit_c(x + y, x), ValueError, "unexpected free symbol 'y' in polynomial expression"),
        (lambda: T.emit_c(x ** -1, [x]), ValueError, "negative exponent yields a rational function, not a polynomial"),
        # horner
        (lambda: T.horner(3, other), TypeError, "argument 'expr'"),
        (lambda: T.horner(x, 3), TypeError, "argument 'var'"),
        (lambda: T.horner(deep, other), T.PoolError,
         "[E-POOL-001] horner(): `var` belongs to a different ExprPool than `expr`"),
        (lambda: T.horner(deep, x), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.horner(T.sin(x), x), ValueError, "function 'sin' cannot appear in a polynomial"),
        # plot_dot
        (lambda: T.plot_dot(3), TypeError, "argument 'expr'"),
        (lambda: T.plot_dot(deep), T.DepthLimitError, "[E-DEPTH-001] "),
        # plot_svg: every argument is read first, then the pools, then the
        # limit of n_pts, then the depth.
        (lambda: T.plot_svg(x, 3, "a", 0), TypeError, "argument 'var'"),
        (lambda: T.plot_svg(x, x, "a", 0), TypeError, "argument 'lo': must be real number, not str"),
        (lambda: T.plot_svg(x, x, 0, "b"), TypeError, "argument 'hi': must be real number, not str"),
        (lambda: T.plot_svg(deep, other, 0, 1, width=2 ** 32), OverflowError, "width must fit in 32 bits"),
        (lambda: T.plot_svg(deep, other, 0, 1, padding=2 ** 32), OverflowError, "padding must fit in 32 bits"),
        (lambda: T.plot_svg(deep, other, 0, 1, n_pts=10000001), T.PoolError,
         "[E-POOL-001] plot_svg(): `var` belongs to a different ExprPool than `expr`"),
        (lambda: T.plot_svg(deep, x, 0, 1, n_pts=10000001), ValueError, "n_pts must be at most 10000000 (got 10000001)"),
        (lambda: T.plot_svg(deep, x, 0, 1), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.plot_svg(x, x, 0, 0), ValueError, "plot_svg needs lo != hi: the interval [0, 0] has no width to plot"),
        (lambda: T.version(1), TypeError, "tessaryn.version() takes no arguments (1 given)"),
    ]
    for call, kind, text in cases:
        with pytest.raises(kind) as info:
            call()
        message = str(info.value)
        assert message.startswith(text) if text.endswith(("'", " ")) else message == text, (text, message)
        if isinstance(info.value, T.TessarynError):
            assert info.value.code == text[1:text.index("]")]
    assert T.version() == "3.12.0"

    # to_lean: an expression without simplification steps has no
    # certificate, its simplify result the file that says so; with steps
    # both give the same file; a withheld step gives the empty text for both.
    assert T.to_lean(x) == ""
    empty = T.to_lean(T.simplify(x))
    assert "\n-- No rewrite steps recorded.\nexample : (x : \u211d) = (x : \u211d) :=\n  rfl\n" in empty
    stepped = T.to_lean(x + 0)
    assert "-- Step 1: add_zero\n" in stepped and stepped == T.to_lean(T.simplify(x + 0))
    i = pool.imaginary_unit()
    assert T.to_lean(i * i) == "" and T.to_lean(T.simplify(i * i)) == ""
    d = T.diff(x ** 2, x)
    assert T.to_lean(d) == d.certificate and "sorry" not in d.certificate

    # emit_c: the Horner nesting from the leading coefficient down, each
    # coefficient with ".0"; one-item sequences read as the bare variable.
    poly = x ** 2 + 3 * x + 1
    text = "double eval_poly(double x) {\n    return 1.0 + x * (3.0 + x * (1.0));\n}\n"
    for var in (x, [x], (x,)):
        assert T.emit_c(poly, var) == text
    assert T.emit_c(poly, x, "t", "f") == "double f(double t) {\n    return 1.0 + t * (3.0 + t * (1.0));\n}\n"
    assert T.emit_c(pool.integer(0), x) == "double eval_poly(double x) {\n    return 0.0;\n}\n"
    assert T.emit_c(pool.integer(7), x) == "double eval_poly(double x) {\n    return 7.0;\n}\n"
    h = T.horner(poly, x)
    for v in (-1.25, 0.5, 3.0):
        assert T.eval_expr(h, {x: v}) == v * v + 3 * v + 1
    assert T.horner(poly, x) == 1 + x * (x * 1 + 3)

    # plot_dot: the header, one line per distinct node, one per edge.
    dot = T.plot_dot(x + 1)
    lines = dot.split("\n")
    assert lines[:2] == ["digraph expr {", '  node [shape=box fontname="Courier" fontsize=10];']
    assert lines[-2:] == ["}", ""]
    body = lines[2:-2]
    assert sum(" -> " in line for line in body) == 2 and sum("[label=" in line for line in body) == 3
    assert all(line.startswith("  n") and line.endswith(";") for line in body)

    # plot_svg on a 100 x 50 canvas with padding 5: the drawing area is
    # 90 x 40; y = x from 0 to 1 runs from (5, 45) to (95, 5). 0 and 1
    # points still sample both ends; a constant lies on the top line Y = 5.
    head = ('<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
            '  <rect width="{w}" height="{h}" fill="#ffffff"/>\n')
    line = ('  <polyline points="{}" fill="none" stroke="#1f77b4" stroke-width="1.5" stroke-linejoin="round" '
            'stroke-linecap="round"/>\n</svg>')
    diagonal = head.format(w=100, h=50) + line.format("5.00,45.00 95.00,5.00")
    for n_pts in (0, 1, 2):
        assert T.plot_svg(x, x, 0, 1, width=100, height=50, n_pts=n_pts, padding=5) == diagonal
    assert T.plot_svg(pool.integer(3), x, 0, 1, width=100, height=50, n_pts=3, padding=5) == (
        head.format(w=100, h=50) + line.format("5.00,5.00 50.00,5.00 95.00,5.00"))
    nowhere = (head.format(w=101, h=51) + '  <text x="50" y="25" font-size="12" fill="#888888" '
               'text-anchor="middle">no finite values</text>\n</svg>')
    assert T.plot_svg(T.log(pool.integer(-1)), x, 0, 1, width=101, height=51, n_pts=3, padding=5) == nowhere
    # The largest n_pts is accepted (log(x - 2) is nowhere finite on [0, 1]).
    assert T.plot_svg(T.log(x - 2), x, 0, 1, width=101, height=51, n_pts=10000000, padding=5) == nowhere

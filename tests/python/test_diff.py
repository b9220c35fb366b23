"""diff, diff_forward, grad and subs, and the DerivedResult they answer with."""

import json
import math
import threading

import pytest

import tessaryn

from lock_probe import run_beside_ticker


def nested(x, depth):
    e = x
    for _ in range(depth):
        e = tessaryn.sin(e)
    return e


def test_diff_returns_the_derivative_with_its_derivation(pool, x):
    r = tessaryn.diff(x, x)
    assert type(r).__name__ == "DerivedResult"
    assert str(r.value) == "1"
    assert r.steps == [{"rule": "diff_identity", "before": "x", "after": "1", "side_conditions": []}]
    assert r.derivation == "step 1: diff_identity applied to x \u2192 1"
    assert repr(r) == "DerivedResult(value=1)"

    r = tessaryn.diff(tessaryn.sin(x) * x ** 2, x)
    rules = [s["rule"] for s in r.steps]
    assert rules[:4] == ["diff_identity", "diff_sin", "power_rule", "product_rule"]
    assert r.derivation.count("\n") == len(rules) - 1
    assert r.value == x * tessaryn.sin(x) * 2 + x ** 2 * tessaryn.cos(x)


def test_diff_errors_carry_code_text_and_remediation(pool, x, y):
    with pytest.raises(tessaryn.DiffError) as info:
        tessaryn.diff(x ** y, x)
    err = info.value
    assert err.code == "E-DIFF-002"
    assert str(err).startswith("[E-DIFF-002] cannot differentiate power with non-integer exponent\nRemediation: ")
    assert err.remediation == ("symbolic exponents require the chain rule: grad(expr, [var]) differentiates powers "
                               "with symbolic exponents, such as x**x")
    assert err.span is None
    with pytest.raises(tessaryn.DiffError, match=r"^\[E-DIFF-001\] cannot differentiate unknown function 'f'"):
        tessaryn.diff(pool.func("f", [x]), x)


def test_symbolic_powers_and_functions_without_a_derivative(pool, x):
    # x^x has a symbolic exponent and abs has no derivative slot: both modes
    # refuse them, abs as a built-in without a rule (not an unknown name).
    # Each remediation names a call that does the job, and following it works.
    cases = [
        (tessaryn.diff, x ** x, "E-DIFF-002", "cannot differentiate power with non-integer exponent", "grad("),
        (tessaryn.diff_forward, x ** x, "E-DIFF-004", "diff_forward: non-integer exponent", "grad("),
        (tessaryn.diff, tessaryn.abs(x), "E-DIFF-001",
         "cannot differentiate 'abs': the built-in function has no derivative rule", "sqrt(x**2)"),
        (tessaryn.diff_forward, tessaryn.abs(x), "E-DIFF-003", "diff_forward: unknown function 'abs'", "grad("),
    ]
    for fn, expr, code, text, advice in cases:
        with pytest.raises(tessaryn.DiffError) as info:
            fn(expr, x)
        assert info.value.code == code and advice in info.value.remediation
        assert str(info.value) == f"[{code}] {text}\nRemediation: {info.value.remediation}"
    # grad's adjoints carry x^x through base and exponent: d/dx x^x = x^x (log x + 1).
    (d,) = tessaryn.grad(x ** x, [x])
    for v in (0.3, 1.0, 1.7, 4.25):
        assert tessaryn.eval_expr(d, {x: v}) == pytest.approx(v ** v * (math.log(v) + 1), rel=1e-14)
    # abs(x) written as sqrt(x**2) differentiates to x/|x| away from 0.
    r = tessaryn.diff(tessaryn.sqrt(x ** 2), x).value
    for v in (-2.5, -0.1, 0.7, 3.0):
        assert tessaryn.eval_expr(r, {x: v}) == pytest.approx(math.copysign(1.0, v), rel=1e-14)


def test_diff_forward(pool, x, y):
    r = tessaryn.diff_forward(x * x, x)
    assert r.value == x * 2
    assert r.steps[0]["rule"] == "diff_forward" and r.steps[0]["after"] == str(r.value)
    with pytest.raises(tessaryn.DiffError) as info:
        tessaryn.diff_forward(tessaryn.tan(x), x)
    assert info.value.code == "E-DIFF-003"
    assert str(info.value).startswith("[E-DIFF-003] diff_forward: unknown function 'tan'")
    with pytest.raises(tessaryn.DiffError) as info:
        tessaryn.diff_forward(pool.integer(2) ** x, x)
    assert info.value.code == "E-DIFF-004"
    # A piecewise expression that depends on x is differentiated branch by branch.
    pw = tessaryn.piecewise([(pool.lt(x, pool.integer(0)), x ** 2)], tessaryn.sin(x))
    d = tessaryn.diff_forward(pw, x).value
    assert str(d) != "0"
    assert d == tessaryn.piecewise([(pool.lt(x, pool.integer(0)), x * 2)], tessaryn.cos(x))


def test_grad(pool, x, y):
    z = pool.symbol("z")
    gx, gy, gz = tessaryn.grad(x * y, [x, y, z])
    # Raw adjoints: nothing is simplified.
    assert (str(gx), str(gy), str(gz)) == ("(y * 1)", "(x * 1)", "0")
    assert tessaryn.grad(x, []) == []
    # Symbolic exponents pass adjoints to base and exponent.
    dx, dy = tessaryn.grad(x ** y, (x, y))
    assert "log(x)" in str(dy) and "y" in str(dx)
    with pytest.raises(tessaryn.DiffError) as info:
        tessaryn.grad(pool.func("f", [x]) * y, [x])
    assert info.value.code == "E-DIFF-001"
    assert tessaryn.grad(pool.func("f", [y]) + x, [x]) == [pool.integer(1)]


def test_argument_errors_and_pools(pool, x):
    with pytest.raises(TypeError, match="argument 'vars'"):
        tessaryn.grad(x, "xy")
    with pytest.raises(TypeError, match="argument 'var'"):
        tessaryn.diff(x, 3)
    other = tessaryn.ExprPool().symbol("x")
    for fn in (tessaryn.diff, tessaryn.diff_forward):
        with pytest.raises(tessaryn.PoolError) as info:
            fn(x, other)
        assert info.value.code == "E-POOL-001"
    with pytest.raises(tessaryn.PoolError):
        tessaryn.grad(x, [other])


def test_depth_limit(pool, x):
    deep = nested(x, 2048)  # depth 2049
    for call in (lambda: tessaryn.diff(deep, x), lambda: tessaryn.diff_forward(deep, x),
                 lambda: tessaryn.grad(deep, [x]), lambda: tessaryn.subs(deep, {x: 1})):
        with pytest.raises(tessaryn.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"
    # The variable's depth is not checked (it is refused for not being a
    # symbol, not for its depth).
    with pytest.raises(ValueError, match="must be a symbol") as info:
        tessaryn.diff(x, deep)
    assert not isinstance(info.value, tessaryn.DepthLimitError)
    # Just below the limit works, on deep stacks of the rewrite engine: the
    # chain rule gives the product of 2047 cosines. (Its step texts would be
    # cubic in the depth, so only the value is inspected.)
    d = tessaryn.diff(nested(x, 2047), x).value
    assert d.node()[0] == "mul" and len(d.node()[1]) == 2047


def test_subs(pool, x, y):
    assert tessaryn.subs(x + y, {x: 3}) == y + 3
    assert tessaryn.subs(x * y, {x: y, y: x}) == y * x
    assert str(tessaryn.subs(pool.gt(x, pool.integer(0)), {x: 2})) == "True"
    r = tessaryn.diff(x ** 2, x)
    assert tessaryn.subs(r.value + y, {r: y}) == y + y
    with pytest.raises(TypeError, match="argument 'mapping'"):
        tessaryn.subs(x, [(x, 3)])
    other = tessaryn.ExprPool().symbol("z")
    with pytest.raises(tessaryn.PoolError) as info:
        tessaryn.subs(x, {x: other})
    assert str(info.value).startswith("[E-POOL-001] expressions belong to different ExprPool instances")


@pytest.mark.parametrize("mapping, text", [
    (lambda x: {x: "a"}, "a"), (lambda x: {"x": 1}, "x"), (lambda x: {x: None}, "None"),
    (lambda x: {x: [1]}, "[1]"), (lambda x: {x: 1j}, "1j"),
])
def test_subs_refuses_values_that_are_no_number_or_expression(pool, x, mapping, text):
    # Anything that is no expression and no number is read as an integer literal.
    with pytest.raises(OverflowError) as info:
        tessaryn.subs(x + 1, mapping(x))
    assert str(info.value) == "integer literal out of range or invalid: " + text


def test_derived_result_compares_by_its_value(pool, x, y):
    r = tessaryn.diff(x * x / 2, x)
    assert r.value == x
    assert r == x and x == r and not (r != x) and not (x != r)
    assert r == tessaryn.diff(x * x / 2, x) and r == r
    assert r != y and y != r and r != 5 and 5 != r and r != "x" and not (r == None)  # noqa: E711
    foreign = tessaryn.ExprPool().symbol("x")
    assert r != foreign and foreign != r
    # Equal objects hash alike, so a result and its value are one dict key.
    assert hash(r) == hash(x)
    assert {x: 1, r: 2} == {x: 2}
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(r, op)(x) is NotImplemented
    with pytest.raises(TypeError):
        r < x


def test_derived_result_metadata_and_json(pool, x):
    r = tessaryn.diff(x, x)
    assert tessaryn.DerivedResult.SCHEMA_VERSION == 1 and tessaryn.DerivedResult.STEPS_SCHEMA_VERSION == 1
    assert "deriv_id" in r.certificate
    assert r.certificate_status == {"certifiable": True, "reason": "emitted", "blocking_steps": []}
    assert r.verification == {"status": "certificate_available", "evidence": "derivation_log",
                              "externally_verified": False, "artifact_format": "lean4", "side_conditions": [],
                              "method": "derivation_log"}
    full = r.to_dict()
    assert list(full) == ["kind", "schema_version", "steps_schema_version", "value", "verification",
                          "certificate_status", "steps", "has_certificate"]
    assert full["kind"] == "tessaryn.derived_result" and full["value"] == "1"
    compact = r.to_dict("compact")
    assert compact["steps"] == [{"r": "diff_identity"}]
    assert compact["verification"] == {"status": "certificate_available", "externally_verified": False}
    assert compact["certificate_status"] == {"certifiable": True, "reason": "emitted"}
    assert json.loads(r.to_json()) == full
    assert r.to_json(mode="compact") == json.dumps(compact)
    with pytest.raises(ValueError, match='got "Full"$'):
        r.to_dict("Full")
    with pytest.raises(TypeError, match="argument 'mode'"):
        r.to_json(1)
    with pytest.raises(TypeError):
        type(r)()


def test_derived_result_truth_and_side_conditions(pool, x):
    assert not tessaryn.diff(pool.symbol("y"), x)
    assert tessaryn.diff(x, x)
    # x^0 in the raw derivative simplifies with the side condition x != 0.
    r = tessaryn.diff(tessaryn.sin(x) * x ** 0, x)
    assert r.value == tessaryn.cos(x)
    conds = [c for s in r.steps for c in s["side_conditions"]]
    assert conds == ["x \u2260 0"] and r.verification["side_conditions"] == conds
    assert "x \\u2260 0" in r.to_json()
    assert {"r": "pow_zero", "s": ["x \u2260 0"]} in r.to_dict("compact")["steps"]


def chain(x, n):
    e = x
    for k in range(n):
        e = e * tessaryn.sin(e + k)
    return e


@pytest.mark.serial
def test_other_threads_run_while_diff_works(pool, x):
    # The call must last long enough for a held interpreter lock to show as
    # a gap in the ticker's stamps, so the chain grows until it does.
    for n in (200, 300):
        e = chain(x, n)
        d, took, longest_gap = run_beside_ticker(lambda: tessaryn.diff(e, x))
        assert d.value != 0
        if took > 0.05:
            break
    assert took > 0.05 and longest_gap < took / 2, (took, longest_gap)


def test_diff_from_several_threads_agrees_with_one_thread(pool, x):
    e = chain(x, 300)
    results = []
    threads = [threading.Thread(target=lambda: results.append(tessaryn.diff(e, x).value)) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 4 and all(v == tessaryn.diff(e, x).value for v in results)


def test_differentiation_is_only_with_respect_to_symbols():
    import tessaryn as T
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    cases = [
        ("diff", lambda v: T.diff(x * y, v), "var"),
        ("diff_forward", lambda v: T.diff_forward(x * y, v), "var"),
        ("grad", lambda v: T.grad(x * y, [x, v]), "vars[1]"),
        ("jacobian", lambda v: T.jacobian([x * y], [x, v]), "x_vec[1]"),
    ]
    for name, call, where in cases:
        for bad in (x + y, p.integer(2), T.sin(x)):
            with pytest.raises(ValueError) as info:
                call(bad)
            assert str(info.value).startswith(f"{name}(): {where} must be a symbol, not ")
        # A symbol is still fine.
        call(y)


def test_diff_grad_jacobian_subs_refusal_order_and_texts(pool, x, y):
    # Which refusal wins when several arguments are wrong, in each of the
    # four functions, with the documented texts byte for byte (the
    # remediations are today's, which name the Python call to use).
    z = pool.symbol("z")
    other = tessaryn.ExprPool().symbol("x")
    deep = nested(x, 2048)  # depth 2049
    f = pool.func("f", [x])
    POOL_MAP = ("[E-POOL-001] expressions belong to different ExprPool instances; combine only symbols and values "
                "created from the same pool")
    assert len(POOL_MAP) == 123
    E001 = ("[E-DIFF-001] cannot differentiate unknown function 'f'\nRemediation: a function applied with pool.func "
            "has no derivative rule: write it through the built-in functions (tessaryn.sin, tessaryn.exp, ...) and "
            "differentiate that")
    E001_BUILTIN = ("[E-DIFF-001] cannot differentiate 'abs': the built-in function has no derivative rule\n"
                    "Remediation: write abs through functions that have derivative rules and differentiate that "
                    "(abs(x) as sqrt(x**2), for instance), or differentiate each piece of its domain separately")
    E002 = ("[E-DIFF-002] cannot differentiate power with non-integer exponent\nRemediation: symbolic exponents "
            "require the chain rule: grad(expr, [var]) differentiates powers with symbolic exponents, such as x**x")
    E003 = ("[E-DIFF-003] diff_forward: unknown function 'f'\nRemediation: diff_forward knows sin, cos, exp, log, "
            "sqrt, atan and rational exponents: use diff(expr, var) or grad(expr, [var]) for the other built-in "
            "functions")
    E004 = ("[E-DIFF-004] diff_forward: non-integer exponent\nRemediation: substitute a concrete exponent first, or "
            "use grad(expr, [var]), which differentiates powers with symbolic exponents")
    T = tessaryn
    cases = [
        # diff: arguments in order, then the pools, then the depth of expr
        # (not of var), then var must be a symbol, then the core.
        (lambda: T.diff(3, other), TypeError, "argument 'expr'"),
        (lambda: T.diff(deep, 3), TypeError, "argument 'var'"),
        (lambda: T.diff(deep, other), T.PoolError, "[E-POOL-001] diff(): `var` belongs to a different ExprPool "
                                                   "than `expr`"),
        (lambda: T.diff(deep, x + 1), T.DepthLimitError, "[E-DEPTH-001] expression nesting depth 2049 exceeds "),
        (lambda: T.diff(x, deep), ValueError, "diff(): var must be a symbol, not sin(sin("),
        (lambda: T.diff(x ** y, x), T.DiffError, E002),
        (lambda: T.diff(f, x), T.DiffError, E001),
        (lambda: T.diff(T.abs(x), x), T.DiffError, E001_BUILTIN),
        (lambda: T.diff_forward(f, x), T.DiffError, E003),
        (lambda: T.diff_forward(x ** y, x), T.DiffError, E004),
        # grad
        (lambda: T.grad(3, "xy"), TypeError, "argument 'expr'"),
        (lambda: T.grad(x, "xy"), TypeError, "argument 'vars': expected a sequence of Expr, got str"),
        (lambda: T.grad(x, [x, 3]), TypeError, "argument 'vars'"),
        (lambda: T.grad(deep, [x, other]), T.PoolError, "[E-POOL-001] grad(): `vars` belongs to a different "
                                                        "ExprPool than `expr`"),
        (lambda: T.grad(deep, [x + 1]), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.grad(x, [y, x + 1]), ValueError, "grad(): vars[1] must be a symbol, not (x + 1)"),
        # jacobian: the pools before the emptiness, the emptiness before the
        # depth of f_vec (x_vec is not depth-checked), the core's refusal as
        # its bare text.
        (lambda: T.jacobian("ab", 3), TypeError, "argument 'f_vec': expected a sequence of Expr, got str"),
        (lambda: T.jacobian([x], "ab"), TypeError, "argument 'x_vec': expected a sequence of Expr, got str"),
        (lambda: T.jacobian([x], [other]), T.PoolError, "[E-POOL-001] jacobian(): `x_vec` belongs to a different "
                                                        "ExprPool than `f_vec`"),
        (lambda: T.jacobian([x, other], []), T.PoolError, "[E-POOL-001] jacobian(): the elements of `f_vec` "
                                                          "belong to different ExprPools"),
        (lambda: T.jacobian([], [other]), ValueError, "f_vec and x_vec must be non-empty"),
        (lambda: T.jacobian([deep], []), ValueError, "f_vec and x_vec must be non-empty"),
        (lambda: T.jacobian([x], []), ValueError, "f_vec and x_vec must be non-empty"),
        (lambda: T.jacobian([x, deep], [x + 1]), T.DepthLimitError, "[E-DEPTH-001] "),
        (lambda: T.jacobian([x], [deep]), ValueError, "jacobian(): x_vec[0] must be a symbol, not sin(sin("),
        (lambda: T.jacobian([x, f], [y, x]), ValueError, "cannot differentiate unknown function 'f'"),
        (lambda: T.jacobian([x ** y], [x]), ValueError, "cannot differentiate power with non-integer exponent"),
        # subs: the entries are converted before the depth is checked.
        (lambda: T.subs(3, [(x, 3)]), TypeError, "argument 'expr'"),
        (lambda: T.subs(x, [(x, 3)]), TypeError, "argument 'mapping': 'list' object cannot be converted to "
                                                 "'PyDict'"),
        (lambda: T.subs(deep, {other: 1}), T.PoolError, POOL_MAP),
        (lambda: T.subs(deep, {x: other}), T.PoolError, POOL_MAP),
        (lambda: T.subs(deep, {x: "a"}), OverflowError, "integer literal out of range or invalid: a"),
        (lambda: T.subs(deep, {x: 1}), T.DepthLimitError, "[E-DEPTH-001] "),
    ]
    for call, kind, text in cases:
        with pytest.raises(kind) as info:
            call()
        message = str(info.value)
        prefix = text.endswith(("'", " ", "("))
        assert message.startswith(text) if prefix else message == text, (text, message)
        if kind in (T.DiffError, T.PoolError, T.DepthLimitError):
            code = text[1:text.index("]")]
            assert info.value.code == code and info.value.span is None
            assert message.endswith("\nRemediation: " + info.value.remediation) or kind is T.PoolError
        elif kind is ValueError:
            # The bare texts of jacobian are no DiffError and carry no code.
            assert not isinstance(info.value, T.TessarynError), message
    assert T.DiffError.__qualname__ == "PyDiffError" and T.DiffError.__module__ == "tessaryn"
    assert issubclass(T.DiffError, T.TessarynError)

    # Results.
    r = T.diff(x, x)
    assert type(r) is T.DerivedResult and r.value == pool.integer(1)
    assert r.steps == [{"rule": "diff_identity", "before": "x", "after": "1", "side_conditions": []}]
    assert T.grad(x, []) == [] and T.grad(x, ()) == []
    gx, gy = T.grad(x * y + T.sin(x * y), (x, y))
    for a, b in ((0.3, 1.7), (-2.0, 0.25)):
        assert T.eval_expr(gx, {x: a, y: b}) == pytest.approx(b + b * math.cos(a * b), rel=1e-14)
        assert T.eval_expr(gy, {x: a, y: b}) == pytest.approx(a + a * math.cos(a * b), rel=1e-14)
    m = T.jacobian([x * y, y * z ** 2], [x, y, z])
    assert type(m) is T.Matrix and m.shape() == (2, 3)
    want = [[lambda a, b, c: b, lambda a, b, c: a, lambda a, b, c: 0.0],
            [lambda a, b, c: 0.0, lambda a, b, c: c * c, lambda a, b, c: 2 * b * c]]
    for i in range(2):
        for j in range(3):
            assert T.eval_expr(m.get(i, j), {x: 0.5, y: -1.5, z: 3.0}) == want[i][j](0.5, -1.5, 3.0)
    assert T.subs(x + y, {x: 3}) == y + 3
    assert T.subs(x + y, {x: 2 ** 70}) == y + pool.integer(2 ** 70)
    assert T.subs(x + y, {x: T.simplify(y)}) == y + y
    assert str(T.subs(pool.gt(x, pool.integer(0)), {x: 2})) == "True"
    assert str(T.subs(pool.gt(x, pool.integer(0)), {x: -2})) == "False"
    # A conversion that swaps keys of the mapping ends the walk, as Python's
    # own dict iteration would; one that grows it too.
    mapping = {}

    class SwapsKeys:
        def __index__(self):
            del mapping[x]
            mapping[z] = 7
            return 1

    class GrowsMapping:
        def __index__(self):
            mapping[z] = 7
            return 1

    for value, text in ((SwapsKeys, "dictionary keys changed during iteration"),
                        (GrowsMapping, "dictionary changed size during iteration")):
        mapping.clear()
        mapping.update({x: value(), y: 2})
        with pytest.raises(RuntimeError) as info:
            T.subs(x + y + z, mapping)
        assert str(info.value) == text

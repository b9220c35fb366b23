"""A raised exception carries the remediation the error catalogue gives for
its code: the row's raised text where the row has one, nothing where the row
is marked kRaisedWithout, and the row's remediation otherwise; and its
message is one of the code's message forms with the fields filled. The
expected texts are read from src/error_catalog/catalog_rows.cpp and
catalog_messages.cpp, never re-typed here; each family triggers a few of its
errors."""

import functools
import os
import re

import pytest

import tessaryn as T
from test_error_texts import CATALOGUE, CODE, catalogue_rows, lex_literals, raised_rows, variant_rows

MESSAGES = os.path.join(os.path.dirname(CATALOGUE), "catalog_messages.cpp")


@functools.lru_cache(maxsize=None)
def _tables():
    """(raised texts, codes marked kRaisedWithout, row remediations) by code."""
    with open(CATALOGUE, encoding="utf-8") as f:
        src = f.read()
    without = set(re.findall(r'\{"(E-[A-Z0-9]+-\d+)",[^\n]*,\s*kRaisedWithout\},', src))
    return dict(raised_rows()), without, dict(catalogue_rows())


def expected_remediation(code):
    raised, without, rows = _tables()
    if code in raised:
        return raised[code]
    if code in without:
        return None
    assert code in rows, code
    return rows[code]


@functools.lru_cache(maxsize=None)
def _form_patterns():
    """The message forms of each code, as patterns whose fields match any text:
    {"E-...", "key", "form"}."""
    _, lits = lex_literals(MESSAGES)
    forms = {}
    for k, lit in enumerate(lits):
        if CODE.fullmatch(lit.text):
            form = lits[k + 2].text
            pattern = "".join("(.*)" if piece == "{}" else re.escape(piece.replace("{{", "{").replace("}}", "}"))
                              for piece in re.split(r"(\{\})", form))
            forms.setdefault(lit.text, []).append(re.compile(pattern, re.S))
    return forms


def message_of(exc):
    """The message of a coded exception: its text without the "[code] " in
    front and the remediation line after it."""
    text = str(exc)
    prefix = f"[{exc.code}] "
    if text.startswith(prefix):
        text = text[len(prefix):]
    if exc.remediation:
        suffix = "\nRemediation: " + exc.remediation
        if text.endswith(suffix):
            text = text[: -len(suffix)]
    return text


def check_message(exc, code):
    """The exception's message is one of its code's forms, filled."""
    forms = _form_patterns().get(code, [])
    assert forms, f"{code} has no message form"
    text = message_of(exc)
    assert any(p.fullmatch(text) for p in forms), (code, text)


def check(exc_info, code):
    assert exc_info.value.code == code
    assert exc_info.value.remediation == expected_remediation(code)
    check_message(exc_info.value, code)


# --- sums, products, recurrences and holonomic searches -----------------------

@pytest.fixture
def sums():
    pool = T.ExprPool()
    n = pool.symbol("n", T.Domain.Integer)
    k = pool.symbol("k", T.Domain.Integer)
    j = pool.symbol("j", T.Domain.Integer)
    x = pool.symbol("x")
    binomial = lambda a, b: pool.func("binomial", [a, b])
    return pool, n, k, j, x, binomial


SUM_CASES = [
    ("E-SUM-001", T.SumError, lambda pool, n, k, j, x, B: T.sum_indefinite(x**k, k)),
    ("E-PROD-003", T.ProductError, lambda pool, n, k, j, x, B: T.product_indefinite(k**2 + 1, k)),
    ("E-PROD-004", T.ProductError,
     lambda pool, n, k, j, x, B: T.product_definite(1 / k, k, pool.integer(0), pool.integer(3))),
    ("E-REC-001", T.LinearRecurrenceError,
     lambda pool, n, k, j, x, B: T.solve_linear_recurrence_homogeneous(n, [(1, 1)] * 4, [pool.integer(1)] * 3)),
    ("E-REC-002", T.LinearRecurrenceError,
     lambda pool, n, k, j, x, B: T.solve_linear_recurrence_homogeneous(n, [(-2, 1), (1, 1)], [pool.integer(1)] * 2)),
    ("E-HOLO-004", T.HolonomicError, lambda pool, n, k, j, x, B: T.zeilberger(B(n, k), n, k, max_order=0)),
    ("E-HOLO-006", T.HolonomicError, lambda pool, n, k, j, x, B: T.binomial_mod(5, 2, 4, 1)),
    ("E-HOLO-042", T.HolonomicError, lambda pool, n, k, j, x, B: T.telescope_md(B(n, k), n, [])),
    ("E-HOLO-042", T.HolonomicError, lambda pool, n, k, j, x, B: T.telescope2d(B(n, k), n, k, k)),
]


@pytest.mark.parametrize("code,cls,call", SUM_CASES, ids=[c[0] for c in SUM_CASES])
def test_sum_family(sums, code, cls, call):
    with pytest.raises(cls) as info:
        call(*sums)
    check(info, code)


# --- probability laws -----------------------------------------------------------

PROB_CASES = [
    ("E-PROB-001", lambda pool, x: T.Normal(pool.integer(0), pool.integer(1)).quantile(pool.integer(2))),
    ("E-PROB-002", lambda pool, x: T.Poisson(pool.integer(1)).moment(13)),
    ("E-PROB-004", lambda pool, x: T.Normal(pool.integer(0), pool.integer(1)).quantile(pool.rational(1, 2))),
    ("E-PROB-006",
     lambda pool, x: T.expectation(pool.func("exp", [x * x]), x, T.Normal(pool.integer(0), pool.integer(1)))),
]


@pytest.mark.parametrize("code,call", PROB_CASES, ids=[c[0] for c in PROB_CASES])
def test_prob_family(code, call):
    pool = T.ExprPool()
    with pytest.raises(T.ProbabilityError) as info:
        call(pool, pool.symbol("x"))
    check(info, code)


# --- ordinary differential equations and DAEs ---------------------------------

def _rot(P, t, u, v):
    return T.ODE([u, v], [v, -1 * u], t)


ODE_CASES = [
    ("E-ODE-001", lambda P, x, y, t, u, v: T.ODE([x, x], [x, x], t)),
    ("E-ODE-010", lambda P, x, y, t, u, v: T.dsolve(P.symbol("p") ** 2 + y, x, y, [P.symbol("p")])),
    ("E-ODE-013", lambda P, x, y, t, u, v: T.dsolve(P.symbol("p") - (y ** 2 - x ** 2 + 1), x, y, [P.symbol("p")])),
    ("E-ODE-014", lambda P, x, y, t, u, v: T.dsolve(P.symbol("p") - (y ** 2 + x), x, y, [P.symbol("p")])),
    ("E-ODE-020", lambda P, x, y, t, u, v: T.ode_integrate_rk4(T.ODE([], [], t), [], 0.0, 1.0)),
    ("E-ODE-025", lambda P, x, y, t, u, v: T.ode_integrate_rk45(_rot(P, t, u, v), [1.0, 2.0, 3.0], 0.0, 1.0)),
    ("E-ODE-026", lambda P, x, y, t, u, v: T.ode_integrate_rk4(_rot(P, t, u, v), [1.0, 2.0], 1.0, 1.0)),
    ("E-ODE-043", lambda P, x, y, t, u, v: T.series_solve(x, P.integer(0), x, P.integer(1), P.integer(0), 6)),
]


@pytest.mark.parametrize("code,call", ODE_CASES, ids=[c[0] for c in ODE_CASES])
def test_ode_family(code, call):
    P = T.ExprPool()
    with pytest.raises(T.OdeError) as info:
        call(P, P.symbol("x"), P.symbol("y"), P.symbol("t"), P.symbol("u"), P.symbol("v"))
    check(info, code)


def test_ode_system_conditions_variant():
    """A refusal of the initial conditions carries the E-ODE-033 variant; the
    forcing term that does not integrate keeps the row's text."""
    P = T.ExprPool()
    t, u, v = P.symbol("t"), P.symbol("u"), P.symbol("v")
    with pytest.raises(T.OdeError) as info:
        T.dsolve_system(_rot(P, t, u, v).with_ic(P.symbol("z"), P.integer(1)))
    assert info.value.code == "E-ODE-033"
    [variant] = [text for code, text in variant_rows() if code == "E-ODE-033"]
    assert info.value.remediation == variant != expected_remediation("E-ODE-033")


def test_dae_family():
    P = T.ExprPool()
    x, y, dx, t = (P.symbol(s) for s in ("x", "y", "dx", "t"))
    with pytest.raises(T.DaeError) as info:
        T.pantelides(T.DAE.new([x * y - 1, x - 2], [x], [dx], t))
    check(info, "E-DAE-003")
    with pytest.raises(T.DaeError) as info:
        T.pantelides(T.DAE.new([dx - y, P.func("mystery", [x]) - t], [x, y], [dx, P.symbol("dy")], t))
    check(info, "E-DAE-001")


# --- polynomial systems: solve, triangularize, ideals, parametric bases -------

def _twisted_cubic(P):
    x, y, z, w = (P.symbol(s) for s in "xyzw")
    return [x * z - y**2, y * w - z**2, x * w - y * z], [x, y, z, w]


def _param_basis(P):
    x, y, a = P.symbol("x"), P.symbol("y"), P.symbol("a")
    return T.ParametricGroebnerBasis.compute([a * x - y, x + y - 1], [x, y], [a])


SYSTEM_CASES = [
    ("E-SOLVE-001", T.SolverError, lambda P, x, y: T.solve([P.func("sin", [x]) - x], [x])),
    ("E-SOLVE-002", T.SolverError, lambda P, x, y: T.solve([x**3 - 2], [x])),
    ("E-SOLVE-004", T.SolverError, lambda P, x, y: T.triangularize([x**2, x * y], [x, y])),
    ("E-SOLVE-005", T.SolverError, lambda P, x, y: T.solve([1 / (x - x)], [x])),
    ("E-SOLVE-006", T.SolverError,
     lambda P, x, y: T.solve([T.sin(P.symbol("q", T.Domain.Positive)) + P.rational(1, 2)],
                             [P.symbol("q", T.Domain.Positive)])),
    ("E-SOLVE-007", T.SolverError, lambda P, x, y: T.solve([y * x - 1], [x], numeric=True)),
    ("E-IDEAL-005", T.TessarynError, lambda P, x, y: T.radical(*_twisted_cubic(P))),
    ("E-IDEAL-006", T.TessarynError, lambda P, x, y: T.primary_decomposition(*_twisted_cubic(P))),
    ("E-PARAMGB-003", T.ParamGroebnerError, lambda P, x, y: _param_basis(P).specialize([1, 2])),
    ("E-PARAMGB-004", T.ParamGroebnerError, lambda P, x, y: _param_basis(P).specialize([-1])),
]


@pytest.mark.parametrize("code,cls,call", SYSTEM_CASES, ids=[c[0] for c in SYSTEM_CASES])
def test_system_family(code, cls, call):
    P = T.ExprPool()
    with pytest.raises(cls) as info:
        call(P, P.symbol("x"), P.symbol("y"))
    check(info, code)


# --- Diophantine equations, homotopy continuation, rsolve ----------------------

def _seq(P, n, shift):
    return P.func("f", [n + P.integer(shift)] if shift else [n])


SOLVE_CASES = [
    ("E-DIOPH-001", T.DiophantineError, lambda P, x, y, n: T.diophantine(x + P.symbol("z"), [x, y])),
    ("E-DIOPH-002", T.DiophantineError, lambda P, x, y, n: T.diophantine(P.rational(1, 2) * x + y, [x, y])),
    ("E-DIOPH-003", T.DiophantineError, lambda P, x, y, n: T.diophantine(x**3 - y, [x, y])),
    ("E-HOMOTOPY-002", T.HomotopyError,
     lambda P, x, y, n: T.solve_numerical([x**3 - 1, y**3 - 2], [x, y], max_bezout_paths=8)),
    ("E-RSOLVE-001", T.RsolveError, lambda P, x, y, n: T.rsolve(n**2 + 1, n, "f")),
    ("E-RSOLVE-004", T.RsolveError, lambda P, x, y, n: T.rsolve(_seq(P, n, 2) + _seq(P, n, 0), n, "f")),
]


@pytest.mark.parametrize("code,cls,call", SOLVE_CASES, ids=[c[0] for c in SOLVE_CASES])
def test_solve_family(code, cls, call):
    P = T.ExprPool()
    with pytest.raises(cls) as info:
        call(P, P.symbol("x"), P.symbol("y"), P.symbol("n", T.Domain.Integer))
    check(info, code)


# --- positivity certificates ----------------------------------------------------

POSITIVITY_CASES = [
    ("E-SOS-001", T.SosError, lambda P, x, y: T.sos_decompose(x**2 + y, [x])),
    ("E-SOS-002", T.SosError, lambda P, x, y: T.sos_decompose(x**3 + 30, [x])),
    ("E-SOS-003", T.SosError, lambda P, x, y: T.sos_decompose(x**3 + x**2 + 1, [x])),
    ("E-SOS-004", T.SosError, lambda P, x, y: T.sos_decompose(x**2, [])),
    ("E-CAD-001", T.CadError, lambda P, x, y: T.routh_hurwitz(x ** (-1) + 1, x)),
]


@pytest.mark.parametrize("code,cls,call", POSITIVITY_CASES, ids=[c[0] for c in POSITIVITY_CASES])
def test_positivity_family(code, cls, call):
    P = T.ExprPool()
    with pytest.raises(cls) as info:
        call(P, P.symbol("x"), P.symbol("y"))
    check(info, code)


# --- modular images, sparse interpolation and sparse gcd ------------------------

def _mp(e, vars):
    return T.MultiPoly.from_symbolic(e, vars)


MODULAR_CASES = [
    ("E-MOD-001", T.ModularError, lambda x, y: T.modular_reduce(_mp(x, [x, y]), 4)),
    ("E-MOD-003", T.ModularError, lambda x, y: T.modular_lift_crt([], [])),
    ("E-INTERP-001", T.SparseInterpError, lambda x, y: T.sparse_interp_univariate(lambda v: v, 3, 4)),
    ("E-INTERP-002", T.SparseInterpError, lambda x, y: T.sparse_interp_univariate(lambda v: v, 4, 7)),
    ("E-INTERP-010", T.SparseGcdError, lambda x, y: T.gcd_sparse(_mp(x + y, [x, y]), _mp(x + y, [y, x]), 4, 3)),
]


@pytest.mark.parametrize("code,cls,call", MODULAR_CASES, ids=[c[0] for c in MODULAR_CASES])
def test_modular_family(code, cls, call):
    P = T.ExprPool()
    with pytest.raises(cls) as info:
        call(P.symbol("x"), P.symbol("y"))
    check(info, code)


# --- number theory ----------------------------------------------------------------

NT_CASES = [
    # (code, exact class, call): the nt_ functions raise NumberTheoryError, the
    # integer functions ArithmeticError, and a work cap is ArithmeticError.
    ("E-NT-001", T.NumberTheoryError, lambda: T.nt_isprime("12a")),
    ("E-NT-002", T.NumberTheoryError, lambda: T.nt_isprime(0)),
    ("E-NT-003", T.NumberTheoryError, lambda: T.nt_nthroot_mod(3, 2, 7)),
    ("E-NT-004", T.NumberTheoryError, lambda: T.nt_discrete_log(1, 3, 9)),
    ("E-NT-005", T.NumberTheoryError, lambda: T.nt_nthroot_mod(2, 3, 7)),
    ("E-NT-006", T.ArithmeticError, lambda: T.nt_nextprime(2**9000)),
    ("E-NT-001", T.ArithmeticError, lambda: T.moebius_mu("x")),
    ("E-NT-002", T.ArithmeticError, lambda: T.moebius_mu(0)),
    ("E-NT-006", T.ArithmeticError, lambda: T.euler_number(20001)),
]


@pytest.mark.parametrize("code,cls,call", NT_CASES, ids=[f"{c[0]}-{c[1].__name__}" for c in NT_CASES])
def test_nt_family(code, cls, call):
    with pytest.raises(T.NumberTheoryError) as info:
        call()
    assert type(info.value) is cls
    check(info, code)

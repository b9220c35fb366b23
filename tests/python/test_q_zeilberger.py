"""q-Zeilberger: certificates re-checked exactly at integer (n, k) and
rational q from the q-Pochhammer definitions, recurrences and sum_term
against SymPy's sums (test_q_zeilberger_reference.json, written by
test_q_zeilberger_reference_make.py), boundary verdicts, refusals with their
texts, options, and budget stops."""
import json
from fractions import Fraction
from pathlib import Path

import pytest

import tessaryn as T

REF = json.loads(Path(__file__).with_name("test_q_zeilberger_reference.json").read_text())


# --- exact values from the definitions -------------------------------------------

def qp_val(q, u, d, v):
    """(q^u; q^d)_v for integers, extended to v < 0; None at a pole."""
    u, v = int(u), int(v)
    out = Fraction(1)
    if v >= 0:
        for j in range(v):
            out *= 1 - q ** (u + d * j)
        return out
    for j in range(1, -v + 1):
        f = 1 - q ** (u - d * j)
        if f == 0:
            return None
        out *= f
    return 1 / out


def qb_val(q, N, K):
    N, K = int(N), int(K)
    if K < 0 or N < 0 or K > N:
        return Fraction(0)
    return qp_val(q, 1, 1, N) / (qp_val(q, 1, 1, K) * qp_val(q, 1, 1, N - K))


class Frac(Fraction):
    """Fraction whose rational powers with integral value stay exact."""

    def __pow__(self, e):
        e = Fraction(e)
        assert e.denominator == 1
        return Frac(Fraction(self) ** int(e))


def term_value(text, q, nv, kv):
    """F(nv, kv) from the definitions; None where a factor has a pole."""
    ns = {"qb": lambda N, K: qb_val(q, N, K), "qp": lambda u, d, v: qp_val(q, u, d, v), "I": Frac,
          "q": Frac(q), "n": Fraction(nv), "k": Fraction(kv)}
    try:
        return Fraction(eval(text, ns))
    except TypeError:  # a factor was None
        return None


@pytest.fixture
def env():
    pool = T.ExprPool()
    q = pool.symbol("q")
    n = pool.symbol("n", T.Domain.Integer)
    k = pool.symbol("k", T.Domain.Integer)

    def E(x):
        return pool.integer(x) if isinstance(x, int) else x

    ns = {"qb": lambda N, K: pool.func("qbinomial", [E(N), E(K)]),
          "qp": lambda u, d, v: pool.func("qpochhammer", [E(u), pool.integer(d), E(v)]),
          "I": pool.integer, "q": q, "n": n, "k": k}
    return pool, q, n, k, ns


def number(pool, value):
    v = Fraction(value)
    return pool.integer(v.numerator) if v.denominator == 1 else pool.rational(v.numerator, v.denominator)


def value(pool, expr, bindings):
    """The exact rational value of expr at the bindings, or None at a pole."""
    e = T.subs(expr, {s: number(pool, v) for s, v in bindings.items()})
    node = T.simplify(e).value.node()
    if node[0] == "integer":
        return Fraction(int(node[1]))
    if node[0] == "rational":
        return Fraction(int(node[1]), int(node[2]))
    return None


QS = [Fraction(2, 3), Fraction(-5, 7)]


def assert_recurrence_annihilates_sums(pool, q, n, case, c, n_count=None):
    """The recurrence of c annihilates SymPy's sums of the case at both q."""
    J = c.order
    for q0 in QS:
        S = [Fraction(s) for s in case["sums"][str(q0)]]
        for n0 in range(len(S) - J if n_count is None else n_count):
            a = [value(pool, e, {q: q0, n: n0}) for e in c.coeffs]
            assert sum(a[j] * S[n0 + j] for j in range(J + 1)) == 0, (q0, n0)


@pytest.mark.parametrize("case", REF, ids=lambda c: c["name"])
def test_certificate_recurrence_and_sums(env, case):
    pool, q, n, k, ns = env
    F = eval(case["term"], dict(ns))
    c = T.q_zeilberger(F, q, n, k)
    J = c.order
    assert len(c.coeffs) == J + 1 and c.probes >= 1
    assert c.boundary == "vanishes" and c.implies_sum_recurrence
    # The telescoping identity, exactly, wherever R is defined.
    checked = 0
    for q0 in QS:
        for n0 in range(0, 4):
            a = [value(pool, e, {q: q0, n: n0}) for e in c.coeffs]
            assert None not in a
            for k0 in range(-2, n0 + 5):
                Fs = [term_value(case["term"], q0, n0 + j, k0) for j in range(J + 1)]
                F0, F1 = term_value(case["term"], q0, n0, k0), term_value(case["term"], q0, n0, k0 + 1)
                if None in Fs or F0 is None or F1 is None:
                    continue
                R0 = value(pool, c.certificate, {q: q0, n: n0, k: k0})
                R1 = value(pool, c.certificate, {q: q0, n: n0, k: k0 + 1})
                if R0 is None or R1 is None:
                    continue
                lhs = sum(a[j] * Fs[j] for j in range(J + 1))
                rhs = R1 * F1 - R0 * F0
                assert lhs == rhs, (q0, n0, k0)
                checked += 1
    assert checked >= 20
    # The recurrence annihilates SymPy's sums, and sum_term reproduces them.
    assert_recurrence_annihilates_sums(pool, q, n, case, c)
    for q0 in QS:
        S = [Fraction(s) for s in case["sums"][str(q0)]]
        for n0 in range(0, 7):
            assert value(pool, c.sum_term(n0), {q: q0}) == S[n0], (q0, n0)


def test_galois_numbers_certificate_shape(env):
    pool, q, n, k, ns = env
    c = T.q_zeilberger(ns["qb"](n, k), q, n, k)
    assert c.order == 2 and c.support == ("0", "n")
    assert len(c.side_conditions) == 3 and "0 <= k <= n" in c.side_conditions[2]
    assert "n >= 0" in c.boundary_reason
    steps = c.derivation
    assert "q_zeilberger_certificate" in steps
    # G_{n+2} = 2 G_{n+1} + (q^(n+1) - 1) G_n, as values.
    for q0 in QS:
        for n0 in range(3):
            a = [value(pool, e, {q: q0, n: n0}) for e in c.coeffs]
            assert a[0] / a[2] == 1 - q0 ** (n0 + 1) and a[1] / a[2] == -2


def test_n_min_is_echoed(env):
    pool, q, n, k, ns = env
    c = T.q_zeilberger(ns["qb"](n, k), q, n, k, n_min=3)
    assert "n >= 3" in c.boundary_reason and "n >= 3" in c.side_conditions[0]


def test_unknown_verdicts_still_carry_the_certificate(env):
    pool, q, n, k, ns = env
    # Euler's sum of q^(n k)/(q; q)_k has no upper end of its support; with
    # 1/(1 - q^(k+1)) the prefactor may be singular at k = -1.
    euler = q ** (n * k) / ns["qp"](1, 1, k)
    for F, why in [(euler, "no factor forces the summand to vanish for all large k"),
                   (euler / (1 - q ** (k + 1)), "rational prefactor may be singular")]:
        c = T.q_zeilberger(F, q, n, k)
        assert c.order == 1 and len(c.coeffs) == 2
        assert c.boundary == "unknown" and not c.implies_sum_recurrence and c.support is None
        assert len(c.side_conditions) == 2
        assert c.side_conditions[0].startswith(
            "no recurrence for the sum follows from this certificate: at the n-shift 0, ")
        assert why in c.boundary_reason
        with pytest.raises(T.HolonomicError) as info:
            c.sum_term(2)
        assert info.value.code == "E-HOLO-024"
        assert "support in k was not established" in str(info.value)


def test_minimal_search_order_is_minimal(env):
    pool, q, n, k, ns = env
    c = T.q_zeilberger(ns["qb"](n, k), q, n, k, max_order=2, max_degree=1, minimal=True)
    assert c.order == 2 and c.order_is_minimal and c.probes == 3
    d = T.q_zeilberger(ns["qb"](n, k), q, n, k)
    assert d.order == 2 and not d.order_is_minimal and d.probes == 5


@pytest.mark.parametrize(
    "build, code, detail",
    [
        (lambda ns: ns["n"] * ns["q"] ** ns["k"], "E-HOLO-020", "n is not a q-hypergeometric factor"),
        (lambda ns: ns["qp"](1, 0, ns["k"]), "E-HOLO-023", "qpochhammer(u, d, v): the base step d must be at least 1"),
        (lambda ns: ns["qp"](ns["q"], 1, ns["k"]), "E-HOLO-020", "qpochhammer(u, d, v): u must be integer-affine in n and k"),
        (lambda ns: ns["qp"](1, 1, ns["n"]) ** 40, "E-HOLO-020", "exponent 40 is outside the supported range (|e| <= 32)"),
        (lambda ns: (ns["qp"](1, 1, ns["n"]) ** 8) ** 8, "E-HOLO-020", "exponent 8 is outside the supported range (|e| <= 32)"),
        (lambda ns: ns["qp"](ns["k"], 2, ns["n"]), "E-HOLO-024",
         "(q^u; q^2)_v shifts its first argument by 1, which q^2 does not divide: the quotient is an infinite product "
         "and is outside the class this module supports"),
        (lambda ns: ns["qp"](1, 1, 65 * ns["k"]), "E-HOLO-024", "a shift quotient would expand to 65 explicit factors (limit 64)"),
        (lambda ns: ns["qb"](ns["n"], ns["k"]) * ns["q"] ** (ns["n"] ** 2 / 2), "E-HOLO-024",
         "the quadratic exponent of q leaves Q(q)(q^n)(q^k) under the n-shift: its quotient exponent 0·k + 1·n + 1/2 is not integral"),
    ],
)
def test_refusals(env, build, code, detail):
    pool, q, n, k, ns = env
    with pytest.raises(T.HolonomicError) as info:
        T.q_zeilberger(build(ns), q, n, k)
    assert info.value.code == code
    assert str(info.value).splitlines()[0].split(": ", 1)[1] .endswith(detail), str(info.value)


def test_invalid_input_and_exhaustion(env):
    pool, q, n, k, ns = env
    F = ns["qb"](n, k)
    for kwargs, detail in [({}, "q, the outer index n and the summation index k must be three distinct symbols"),
                           ({"max_order": 0}, "max_order and max_degree must both be at least 1"),
                           ({"max_degree": 0}, "max_order and max_degree must both be at least 1")]:
        with pytest.raises(T.HolonomicError) as info:
            if kwargs:
                T.q_zeilberger(F, q, n, k, **kwargs)
            else:
                T.q_zeilberger(F, q, n, n)
        assert info.value.code == "E-HOLO-023"
        assert str(info.value).splitlines()[0] == "[E-HOLO-023] q-holonomic: invalid input: " + detail
    with pytest.raises(T.HolonomicError) as info:
        T.q_zeilberger(F, q, n, k, max_order=1, max_degree=1)
    assert info.value.code == "E-HOLO-021"
    assert ("no verified q-recurrence of order <= 1 with certificate degree <= 1 in q^k was found"
            in str(info.value))


def test_budget_stop_then_next_call_succeeds(env):
    pool, q, n, k, ns = env
    F = ns["qb"](n, k) ** 2 * ns["qb"](n + k, k)
    # A 1 ms wall clock and a 50-step limit both stop the search.
    for limit in ({"wall_ms": 1.0}, {"max_steps": 50}):
        T.push_budget(**limit)
        try:
            with pytest.raises(T.BudgetExceededError):
                T.q_zeilberger(F, q, n, k, max_order=3, max_degree=6)
        finally:
            T.pop_budget()
    c = T.q_zeilberger(ns["qb"](n, k), q, n, k)
    assert c.order == 2


def test_a_stop_at_any_step_leaves_no_refusal_for_later_calls(env):
    # Step limits stop the search at every stage, including while the term is
    # read and the boundary verdict is formed; the plain call after each stop
    # must not see the earlier stop.
    pool, q, n, k, ns = env
    F = ns["qb"](n, k) ** 2 * ns["qb"](n + k, k)
    for steps in range(1, 300, 6):
        T.push_budget(max_steps=steps)
        try:
            with pytest.raises(T.BudgetExceededError):
                T.q_zeilberger(F, q, n, k, max_order=3, max_degree=6)
        finally:
            T.pop_budget()
        assert T.q_zeilberger(ns["qb"](n, k), q, n, k).order == 2, steps


# Step limits from 1 to well past the work of the longest example (about
# 34,000 steps), each about 1.4 times the one before.
STEP_LIMITS = sorted({int(1.4 ** i) for i in range(36)})


@pytest.mark.parametrize("case", REF, ids=lambda c: c["name"])
def test_every_step_limit_stops_with_the_budget_error_or_answers_right(env, case):
    # Wherever a step limit stops the search (reading the term, building an
    # order, eliminating, verifying, forming the verdict), the call raises
    # BudgetExceededError, never a refusal or a value; the call after a stop
    # answers right, and so does every call the limit lets through.
    pool, q, n, k, ns = env
    F = eval(case["term"], dict(ns))
    stopped = answered = 0
    for steps in STEP_LIMITS:
        T.push_budget(max_steps=steps)
        try:
            c = T.q_zeilberger(F, q, n, k)
        except T.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002", steps
            c = None
        finally:
            T.pop_budget()
        if c is None:
            stopped += 1
            c = T.q_zeilberger(F, q, n, k)
        else:
            answered += 1
        assert c.boundary == "vanishes" and c.implies_sum_recurrence, steps
        assert_recurrence_annihilates_sums(pool, q, n, case, c, n_count=3)
    assert stopped >= 10 and answered >= 1, (stopped, answered)


# --- specialisation at roots of unity ------------------------------------------------

ROOTS = json.loads(Path(__file__).with_name("test_q_roots_reference.json").read_text())
TERM_TEXT = {c["name"]: c["term"] for c in REF}


def complex_value(poly_expr, var, d):
    """An integer polynomial of var evaluated at exp(2 pi i / d)."""
    import cmath
    cs = [int(c) for c in T.UniPoly.from_symbolic(poly_expr, var).coefficients()]
    z = cmath.exp(2j * cmath.pi / d)
    return sum(c * z ** i for i, c in enumerate(cs))


@pytest.mark.parametrize("case", ROOTS, ids=lambda c: f'{c["term"]}-d{c["d"]}-n{c["n"]}')
def test_root_of_unity_specialisation_against_sympy(env, case):
    pool, q, n, k, ns = env
    c = T.q_zeilberger(eval(TERM_TEXT[case["term"]], dict(ns)), q, n, k)
    d, n0 = case["d"], case["n"]
    x = c.specialize_at_root_of_unity(d, n0)
    assert x.status == "specializes" and x.specializes and x.reason == ""
    assert (x.d, x.n, x.window) == (d, n0, (0, n0))
    assert [int(v) for v in T.UniPoly.from_symbolic(x.modulus(), q).coefficients()] == [
        int(v) for v in T.UniPoly.from_symbolic(T.cyclotomic_polynomial(pool, d, q), q).coefficients()]
    for i in range(c.order + 1):
        assert x.sum_valuation(i) == case["valuations"][i]
        want = complex(*case["sums"][i])
        assert abs(complex_value(x.sum_value(i), q, d) - want) < 1e-9 * max(1.0, abs(want))
    assert x.effective_support == case["effective_support"]
    assert x.support_shrinks == (len(case["effective_support"]) < n0 + 1)
    # The specialised recurrence, numerically at zeta_d.
    total = sum(complex_value(x.coefficient(i), q, d) * complex_value(x.sum_value(i), q, d)
                for i in range(c.order + 1))
    assert abs(total) < 1e-9
    sc = x.side_conditions
    assert sc[0].startswith("every coefficient a_i(q**") and sc[-1].startswith("zeta_d is any primitive")
    assert any("q-Lucas" in s for s in sc) == x.support_shrinks
    assert any("VACUOUS" in s for s in sc) == x.is_vacuous


def test_root_of_unity_refusals_and_unknown(env):
    pool, q, n, k, ns = env
    c = T.q_zeilberger(ns["qb"](n, k), q, n, k, n_min=2)
    for d, n0, detail in [(0, 3, "the order of the root of unity must be between 1 and 512, got 0"),
                          (513, 3, "the order of the root of unity must be between 1 and 512, got 513"),
                          (3, 1, "the boundary verdict covers n >= 2, so it cannot be specialised at n = 1")]:
        with pytest.raises(T.HolonomicError) as info:
            c.specialize_at_root_of_unity(d, n0)
        assert info.value.code == "E-HOLO-023"
        assert str(info.value).splitlines()[0] == "[E-HOLO-023] q-holonomic: invalid input: " + detail
    x = c.specialize_at_root_of_unity(512, 2)
    assert x.specializes and x.leading_coefficient_survives
    with pytest.raises(IndexError) as info:
        x.coefficient(c.order + 1)
    assert str(info.value) == f"shift index {c.order + 1} is out of range for a recurrence of order {c.order}"
    with pytest.raises(IndexError):
        x.sum_valuation(c.order + 1)
    # An unknown generic verdict gives an unknown specialisation, not an error.
    u = T.q_zeilberger(q ** (n * k) / ns["qp"](1, 1, k), q, n, k)
    y = u.specialize_at_root_of_unity(3, 4)
    assert y.status == "unknown" and not y.specializes and y.window is None
    assert y.reason.startswith('the generic boundary verdict is already "unknown"')
    assert y.side_conditions[0].startswith("the specialisation was not decided: ")
    with pytest.raises(ValueError) as info:
        y.sum_value()
    assert 'the specialisation is "unknown"' in str(info.value)
    assert "status=unknown" in repr(y)

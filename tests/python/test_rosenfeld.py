"""Differential elimination: DAE, rosenfeld_groebner and its result classes."""

import time
import warnings

import pytest

import tessaryn as T


@pytest.fixture
def sys1():
    pool = T.ExprPool()
    t, x, y, a = (pool.symbol(n) for n in ("t", "x", "y", "a"))
    dx, dy = pool.symbol("dx/dt"), pool.symbol("dy/dt")
    return pool, t, x, y, a, dx, dy


def names(exprs):
    return [str(e) for e in exprs]


def test_dae_record(sys1):
    pool, t, x, y, a, dx, dy = sys1
    d = T.DAE.new([dx - x, y - x ** 2], [x, y], [dx, dy], t)
    assert d.n_equations == 2 and d.n_variables == 2 and d.index is None
    assert str(d.time_var) == "t" and names(d.variables()) == ["x", "y"] and names(d.derivatives()) == ["dx/dt", "dy/dt"]
    assert len(d.equations()) == 2
    assert repr(d).startswith("DAE(\n  ") and repr(d).endswith(" = 0\n)") and repr(d).count(" = 0") == 2
    assert repr(T.DAE.new([], [x], [dx], t)) == "DAE(\n\n)"
    with pytest.raises(TypeError, match="equations"):
        T.DAE.new("x", [x], [dx], t)
    with pytest.raises(T.PoolError):
        T.DAE.new([x], [x], [dx], T.ExprPool().symbol("t"))


def test_one_round_of_prolongation(sys1):
    pool, t, x, y, a, dx, dy = sys1
    r = T.rosenfeld_groebner(T.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=1)
    assert r.consistent and r.truncated and r.prolongation_rounds == 1
    assert names(r.variables()) == ["t", "x", "dx/dt", "ddx/dt/dt"]
    assert repr(r) == "RosenfeldGroebnerResult(consistent=true, truncated=true)"
    B = r.final_basis()
    ddx = pool.symbol("ddx/dt/dt")
    # x' = x and its derivative x'' = x' are consequences; x = 0 is not.
    assert B.contains(dx - x) and B.contains(ddx - dx) and B.contains(ddx - x)
    assert not B.contains(x) and not B.contains(dx)
    assert names(r.working_dae().variables()) == ["x", "dx/dt"]
    assert names(r.working_dae().derivatives()) == ["dx/dt", "ddx/dt/dt"]
    assert r.working_dae().n_equations == 2


def test_round_budgets_saturation_and_inconsistency(sys1):
    pool, t, x, y, a, dx, dy = sys1
    r = T.rosenfeld_groebner(T.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=0)
    assert r.consistent and r.truncated and r.prolongation_rounds == 0
    r = T.rosenfeld_groebner(T.DAE.new([x, x - 1], [x], [dx], t))
    assert not r.consistent and not r.truncated and r.prolongation_rounds == 0 and r.final_basis() is None
    assert repr(r) == "RosenfeldGroebnerResult(consistent=false, truncated=false)"
    # An equation free of the states differentiates to 0: saturated at once.
    r = T.rosenfeld_groebner(T.DAE.new([y ** 2 - 1], [x], [dx], t), max_prolong_rounds=5)
    assert r.consistent and not r.truncated and r.prolongation_rounds == 0
    # Prolongation exposes a hidden contradiction: x' = 1 and x' = x with x = 0.
    r = T.rosenfeld_groebner(T.DAE.new([dx - 1, x], [x], [dx], t), max_prolong_rounds=3)
    assert not r.consistent and r.final_basis() is None and r.prolongation_rounds >= 1
    # The default order and budget, and an unknown order name (grevlex).
    r = T.rosenfeld_groebner(T.DAE.new([dx - x], [x], [dx], t), order="revlex")
    assert r.final_basis().order == "grevlex" and r.prolongation_rounds == 8 and r.truncated
    r = T.rosenfeld_groebner(T.DAE.new([dx - x], [x], [dx], t), order="lex", max_prolong_rounds=2)
    assert r.final_basis().order == "lex"


def test_failures_are_plain_value_errors(sys1):
    pool, t, x, y, a, dx, dy = sys1
    cases = [
        (T.DAE.new([], [x], [dx], t), {}, "^empty equation system$"),
        (T.DAE.new([T.sin(x)], [x], [dx], t), {}, "^not a polynomial: function 'sin' is not a polynomial$"),
        (T.DAE.new([dx - x], [x], [dx], t), {"eliminate": [x]},
         "^eliminate= and minimal= are only available on the parametric path; pass params=\\[...\\] as well$"),
        (T.DAE.new([dx - x], [x], [dx], t), {"params": [], "minimal": True}, "^eliminate= and minimal="),
        (T.DAE.new([dx - x], [x], [dx], t), {"params": [a], "minimal": True},
         "^minimal=True needs eliminate=\\[...\\]: there is no notion of an informative prolongation round "
         "without knowing which variables are being eliminated$"),
    ]
    for d, kw, message in cases:
        with pytest.raises(ValueError, match=message) as e:
            T.rosenfeld_groebner(d, **kw)
        assert not isinstance(e.value, T.TessarynError)
    with pytest.raises(TypeError, match="dae"):
        T.rosenfeld_groebner(dx - x)
    with pytest.raises(TypeError, match="minimal"):
        T.rosenfeld_groebner(T.DAE.new([dx - x], [x], [dx], t), params=[a], eliminate=[x], minimal=1)


def test_parametric_elimination_stops_at_the_first_informative_round(sys1):
    pool, t, x, y, a, dx, dy = sys1
    d = T.DAE.new([dx - a * x, y - x ** 2], [x, y], [dx, dy], t)
    r = T.rosenfeld_groebner(d, params=[a], eliminate=[x], minimal=True, order="lex")
    assert r.consistent and r.truncated and r.prolongation_rounds == 1 and r.minimal_prolongation_rounds == 1
    assert "a" not in names(r.variables()) and names(r.parameters()) == ["a"]
    assert names(r.variables())[:3] == ["t", "x", "dx/dt"]
    assert repr(r) == ("ParametricRosenfeldGroebnerResult(consistent=true, truncated=true, prolongation_rounds=1, "
                       "minimal_prolongation_rounds=Some(1))")
    B = r.final_basis()
    assert isinstance(B, T.ParametricGroebnerBasis)
    # The input–output relation y' = 2·a·y, free of x and its jets.
    assert B.contains(dy - 2 * a * y)
    free = B.eliminate([v for v in r.variables() if str(v).startswith("d") and "x" in str(v)] + [x])
    assert len(free) >= 1 and free.contains(dy - 2 * a * y)


def test_parametric_over_prolongation_warns_and_plain_results(sys1):
    pool, t, x, y, a, dx, dy = sys1
    d = T.DAE.new([dx - a * x, y - x ** 2], [x, y], [dx, dy], t)
    with pytest.warns(UserWarning, match="^rosenfeld_groebner prolonged 2 rounds, but the elimination ideal was "
                                         "already non-empty after 1;"):
        r = T.rosenfeld_groebner(d, params=[a], eliminate=[x], max_prolong_rounds=2)
    assert r.prolongation_rounds == 2 and r.minimal_prolongation_rounds == 1
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):
            T.rosenfeld_groebner(d, params=[a], eliminate=[x], max_prolong_rounds=2)
        r = T.rosenfeld_groebner(d, params=[a], max_prolong_rounds=1)
    assert r.minimal_prolongation_rounds is None and r.consistent
    assert repr(r).endswith("minimal_prolongation_rounds=None)")
    r = T.rosenfeld_groebner(T.DAE.new([x - a, x - a - 1], [x], [dx], t), params=[a])
    assert not r.consistent and not r.truncated and r.final_basis() is None


def test_a_huge_round_budget_costs_only_the_rounds_run(sys1):
    pool, t, x, y, a, dx, dy = sys1
    # Saturates at once: no jets are made for the rounds that never run.
    start = time.monotonic()
    r = T.rosenfeld_groebner(T.DAE.new([y ** 2 - a], [x], [dx], t), params=[a], eliminate=[x],
                             max_prolong_rounds=10 ** 12)
    assert r.consistent and not r.truncated and r.prolongation_rounds == 0
    assert len(r.variables()) <= 4
    # Never saturates: the budget stops it.
    for kw in ({"params": [a], "eliminate": [x]}, {}):
        T.push_budget(wall_ms=300)
        try:
            with pytest.raises(T.BudgetExceededError):
                T.rosenfeld_groebner(T.DAE.new([dx - x], [x], [dx], t), max_prolong_rounds=10 ** 12, **kw)
        finally:
            T.pop_budget()
    assert time.monotonic() - start < 60

"""Every public call stops on its budget, on a cancel and on Ctrl-C.

The completeness test reads the public callables from the built module --
each callable name of tessaryn.__all__ (the classes as constructors) and
each public method and property of its classes -- and fails when one is in
neither the long table (stop_table.LONG) nor the bounded one
(bounded_table), so a new function cannot go unchecked.

Each long entry runs in a child process (stop_runner.py) in every mode of
stopping it: a 200 ms wall limit, a 100-step limit, a cancel requested
before the call, request_cancel() from another thread 300 ms in while a
third thread must keep ticking every millisecond (the call releases the
interpreter lock), and SIGINT sent from this process 300 ms in. Each must
raise BudgetExceededError with the limit's code, or KeyboardInterrupt for
the signal, within a second of the limit or the request, never return a
value -- except an entry whose function answers a stop with a value of its
own (its stop_answer: the validated bounds' flagged Enclosure or
"undecided"), which must return that value as promptly in the modes other
than the signal's; the small call made next in the same process must give
its known answer. A mode failing by timing alone is run once more in a fresh child
and fails only if it fails again (stop_runner.py says why).

Calls that refuse an input up front by its size (stop_table.REFUSED_UP_FRONT)
must do so at once with the admission code.

Each bounded callable is called on its input at the bound, which must
answer in well under a second.
"""
import time

import pytest

import tessaryn as T

import bounded_table
import stop_runner
import stop_table


# --- completeness ---------------------------------------------------------------------

def public_callables():
    """The names to cover: 'f' for a callable of __all__ (a class as its
    constructor), 'C.m' for a public method, static method or property of a
    class of __all__ (its own members, not those of object or of a base)."""
    names = set()
    for n in T.__all__:
        obj = getattr(T, n)
        if not callable(obj):
            continue
        names.add(n)
        if isinstance(obj, type):
            for m, attr in vars(obj).items():
                if m.startswith("_"):
                    continue
                kind = type(attr).__name__
                if callable(attr) or kind in ("getset_descriptor", "member_descriptor", "property") \
                        or isinstance(attr, (staticmethod, classmethod)):
                    names.add(f"{n}.{m}")
    return names


def test_every_public_callable_is_in_the_table():
    names = public_callables()
    long_names = {c for e in stop_table.LONG.values() for c in e.covers}
    bounded_names = bounded_table.covered_names(names)
    missing = sorted(names - long_names - bounded_names)
    assert not missing, f"{len(missing)} public callables are in neither table: {missing}"
    # Names the tables list that the module does not have are stale.
    stale = sorted((long_names | set(bounded_table.listed_names())) - names)
    assert not stale, stale
    # The two tables do not both claim a callable.
    both = sorted(long_names & set(bounded_table.listed_names()))
    assert not both, both


def test_the_enumeration_reads_functions_methods_and_properties():
    # A broken enumeration would make the completeness test above pass
    # vacuously: it must find module functions, classes as constructors,
    # methods, static methods and properties.
    names = public_callables()
    for n in ("integrate", "Matrix", "Matrix.det", "ExprPool.symbol", "GroebnerBasis.compute", "Series.truncated",
              "Fps.coeff"):
        assert n in names, n


def test_known_open_entries_exist():
    assert set(stop_table.KNOWN_OPEN) <= set(stop_table.LONG), set(stop_table.KNOWN_OPEN) - set(stop_table.LONG)
    assert set(stop_table.UNSIZED) <= set(stop_table.LONG), set(stop_table.UNSIZED) - set(stop_table.LONG)
    assert not set(stop_table.UNSIZED) & set(stop_table.KNOWN_OPEN)


# --- long entries ---------------------------------------------------------------------

def _long_params():
    for name in stop_table.LONG:
        marks = []
        if name in stop_table.UNSIZED:
            marks.append(pytest.mark.skip(reason="no heavy input yet: " + stop_table.UNSIZED[name]))
        if name in stop_table.KNOWN_OPEN:
            marks.append(pytest.mark.xfail(reason=stop_table.KNOWN_OPEN[name], strict=False))
        yield pytest.param(name, marks=marks, id=name)


@pytest.mark.parametrize("name", _long_params())
def test_a_long_entry_stops_in_every_mode(name):
    known = name in stop_table.KNOWN_OPEN
    if known:
        # An entry known to fail runs first the mode it was seen failing in
        # and ends at its first failing mode, with a shorter hard limit (a
        # mode that passes ends within 1.4 s of its start, and its small
        # call after); once its fix is in it runs every mode and passes.
        seen = stop_table.KNOWN_OPEN[name].split(":", 1)[0]
        modes = sorted(stop_runner.MODES, key=lambda m: m != seen)
        reports = stop_runner.run_entry(name, modes=modes, first_failure_only=True, mode_limit=2.5)
    else:
        # The first failing mode fails the test; stop_runner.py run by hand
        # reports every mode of an entry.
        reports = stop_runner.run_entry(name, first_failure_only=True)
    assert set(reports) == set(stop_runner.MODES) or stop_runner.failures(reports), reports
    bad = stop_runner.failures(reports)
    assert not bad, f"{name}: " + " | ".join(bad)


# --- refusals up front ----------------------------------------------------------------

@pytest.mark.parametrize("name, base, call, code", stop_table.REFUSED_UP_FRONT,
                         ids=[r[0] for r in stop_table.REFUSED_UP_FRONT])
def test_a_call_refuses_the_nested_dag_by_its_size_at_once(name, base, call, code):
    # The tree of 2^40 occurrences cannot be written out: the refusal comes
    # from the size admission, before any work, never from a limit.
    p = T.ExprPool()
    x = p.symbol("x")
    ns = {"T": T, "p": p, "x": x, "E": stop_table.nested(p, stop_table.NESTED_BASES[base](p, x), 40)}
    best = None
    for _ in range(3):
        start = time.perf_counter()
        with pytest.raises(T.TessarynError) as info:
            eval(call, ns)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
        assert info.value.code == code, (stop_table.UP_FRONT_REASON.format(code=code), str(info.value)[:300])
    assert best < bounded_table.TARGET, (name, best)


def test_integrate_refuses_the_nested_sine_dag_well_within_its_budget():
    # Every walk of the refusal visits each of the 83 nodes once, not the
    # 2^40 occurrences: the refusal, not the limit, ends the call.
    p = T.ExprPool()
    x = p.symbol("x")
    e = stop_table.nested(p, T.sin(x), 40)
    T.push_budget(wall_ms=5000)
    try:
        start = time.perf_counter()
        with pytest.raises(T.TessarynError) as info:
            T.integrate(e, x)
        took = time.perf_counter() - start
    finally:
        T.pop_budget()
    assert info.value.code == "E-INT-001", str(info.value)[:300]
    assert took < 2.0, took


# --- bounded entries ------------------------------------------------------------------

@pytest.fixture(autouse=True)
def _no_leftover_limits():
    yield
    while T.is_budget_active():
        T.pop_budget()
    T.clear_cancel()


@pytest.mark.parametrize("group", bounded_table.group_names())
def test_bounded_calls_answer_at_their_bound(group):
    slow, wrong = [], []
    for name, took, ok in bounded_table.run_group(group):
        if took > bounded_table.LIMIT:
            slow.append((name, round(took, 3)))
        if ok is not True:
            wrong.append((name, ok))
    assert not wrong, wrong
    assert not slow, slow

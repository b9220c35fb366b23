"""The Domain class and how ExprPool.symbol chooses a symbol's domain."""

import subprocess
import sys
import textwrap

import pytest

import tessaryn
from tessaryn import Domain, _context

MEMBERS = [
    ("Real", 0, "real"),
    ("Complex", 1, "complex"),
    ("Integer", 2, "integer"),
    ("Positive", 3, "positive"),
    ("NonNegative", 4, "nonneg"),
    ("NonZero", 5, "nonzero"),
]


def test_members_texts_values_and_identity():
    assert [name for name, _, _ in MEMBERS] == [n for n in vars(Domain) if n[0].isupper()]
    for name, value, text in MEMBERS:
        member = getattr(Domain, name)
        assert type(member) is Domain
        assert member is getattr(Domain, name)  # made once
        assert (str(member), repr(member), int(member)) == (text, f"Domain.{name}", value)
    assert Domain.__module__ == "builtins"
    assert Domain.__doc__ == "Python-visible symbol domain: Real, Complex, Integer, Positive, NonNegative or NonZero."
    with pytest.raises(TypeError):
        Domain()


def test_equality_with_ints_and_members_but_no_order_and_no_hash():
    assert Domain.NonZero == 5 and 5 == Domain.NonZero and Domain.NonZero != 4
    assert Domain.Complex == True  # noqa: E712 - bool is an int
    assert Domain.Real != Domain.Complex and Domain.Integer == Domain.Integer
    assert (Domain.Real == "real") is False and (Domain.Real == 2**70) is False
    for op in ("<", "<=", ">", ">="):
        with pytest.raises(TypeError):
            eval(f"Domain.Real {op} Domain.Complex")
    with pytest.raises(TypeError):
        hash(Domain.Real)
    with pytest.raises(TypeError):
        {Domain.Real: 1}


@pytest.mark.parametrize("given, expected", [
    (None, Domain.Real),
    (Domain.Positive, Domain.Positive),
    ("complex", Domain.Complex),
    ("integer", Domain.Integer),
    ("positive", Domain.Positive),
    ("nonneg", Domain.NonNegative),
    ("nonnegative", Domain.NonNegative),
    ("nonzero", Domain.NonZero),
    ("real", Domain.Real),
] + [(str(getattr(Domain, n)), getattr(Domain, n)) for n, _, _ in MEMBERS])
def test_domain_arguments(given, expected):
    # Symbols of different domains are different nodes, so comparing with a
    # symbol made from the member tells the domain.
    pool = tessaryn.ExprPool()
    assert pool.symbol("x", given) == pool.symbol("x", expected)
    if expected != Domain.Real:
        assert pool.symbol("x", given) != pool.symbol("x")


def test_domain_of_another_type_is_refused():
    pool = tessaryn.ExprPool()
    with pytest.raises(TypeError, match=r"^domain must be a str \(e\.g\. 'real'\) or tessaryn\.Domain$"):
        pool.symbol("x", 3)


@pytest.mark.parametrize("text, near", [
    ("weird", None), ("", None), ("REAL", None), (" real", None), ("Integer", "integer"),
    ("Positive", "positive"), (" nonzero ", "nonzero"), ("positive\ud800", "positive"),
])
def test_domain_texts_it_does_not_know_give_real(text, near):
    # Domain texts are compared exactly and never refused: anything but a
    # member text (a capitalised name, padding, a lone surrogate) is Real.
    pool = tessaryn.ExprPool()
    assert pool.symbol("w", text) == pool.symbol("w", Domain.Real) == pool.symbol("w")
    if near is not None:
        assert pool.symbol("w", text) != pool.symbol("w", near)
    # ... and the method's documentation says so.
    doc = tessaryn.ExprPool.symbol.__doc__
    assert 'any other text ("Integer" and "" among them) gives Domain.Real' in doc
    assert "domain text other than" not in doc


def test_an_empty_name_is_refused():
    pool = tessaryn.ExprPool()
    for call in (lambda: pool.symbol(""), lambda: pool.symbol("", Domain.Integer), lambda: pool.symbol(name="")):
        with pytest.raises(ValueError, match=r"^symbol name must not be empty$"):
            call()


def test_name_and_commutativity_are_part_of_the_identity():
    pool = tessaryn.ExprPool()
    x, xi, xn = pool.symbol("x"), pool.symbol("x", "integer"), pool.symbol("x", commutative=False)
    assert len({x, xi, xn}) == 3
    assert pool.symbol("x", commutative=True) == x and pool.symbol("y", None) == pool.symbol("y")
    with pytest.raises(TypeError, match="argument 'commutative'"):
        pool.symbol("x", commutative=1)
    with pytest.raises(TypeError, match="argument 'name'"):
        pool.symbol(b"x")


def test_symbols_inside_a_context_take_its_domain():
    pool = tessaryn.ExprPool()
    with _context.context(domain="integer"):
        assert pool.symbol("n") == pool.symbol("n", Domain.Integer)
        with _context.context(domain=Domain.Positive):
            assert pool.symbol("n") == pool.symbol("n", "positive")
        assert pool.symbol("n", "real") == pool.symbol("n", Domain.Real)  # explicit opts out
        with _context.context():  # names no domain: the outer one applies
            assert pool.symbol("n") == pool.symbol("n", "integer")
    assert pool.symbol("n") == pool.symbol("n", Domain.Real)
    # The block the docstring of symbol names is this one.
    assert "tessaryn._context.context block" in tessaryn.ExprPool.symbol.__doc__


def test_a_failing_or_unusable_context_lookup_gives_real(monkeypatch):
    pool = tessaryn.ExprPool()
    real = pool.symbol("x", "real")

    def broken():
        raise RuntimeError("no domain today")

    tessaryn._note_context_push()
    try:
        for replacement in (broken, lambda: 3, lambda: None):
            monkeypatch.setattr(_context, "active_domain", replacement)
            assert pool.symbol("x") == real
    finally:
        tessaryn._note_context_pop()


def test_the_counter_never_goes_below_zero_and_no_context_means_no_import():
    # Popping more often than pushing leaves the counter at 0, so a later
    # symbol does not consult the (here missing) context module.
    code = textwrap.dedent("""
        import sys, tessaryn
        for _ in range(3):
            tessaryn._note_context_pop()
        sys.modules["tessaryn._context"] = None  # importing it now fails
        p = tessaryn.ExprPool()
        assert p.symbol("x") == p.symbol("x", "real")
        tessaryn._note_context_push()
        assert p.symbol("y") == p.symbol("y", "real")  # the failed import gives Real
        print("ok")
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=_env())
    assert out.returncode == 0 and out.stdout.strip() == "ok", out.stderr


def _env():
    import os

    return {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}

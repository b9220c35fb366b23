"""The Python helper modules tessaryn._context and tessaryn._pickle."""

import pickle
import threading

import pytest

import tessaryn
from tessaryn import _context, _pickle


@pytest.fixture(autouse=True)
def no_frames_left():
    yield
    while tessaryn.is_budget_active():
        tessaryn.pop_budget()


def test_active_domain_follows_the_innermost_block_that_names_one():
    assert _context.active_domain() is None
    with _context.context(domain="Positive"):
        assert _context.active_domain() == "Positive"
        with _context.context():
            assert _context.active_domain() == "Positive"
            with _context.context(domain="Integer"):
                assert _context.active_domain() == "Integer"
            assert _context.active_domain() == "Positive"
    assert _context.active_domain() is None


def test_blocks_are_per_thread():
    seen = []
    with _context.context(domain="Real"):
        t = threading.Thread(target=lambda: seen.append(_context.active_domain()))
        t.start()
        t.join()
    assert seen == [None]


def test_budget_block_pushes_and_pops_a_frame():
    with _context.context(budget={"max_steps": 5, "seed": 11}):
        assert tessaryn.is_budget_active() and tessaryn.budget_seed() == 11
    assert not tessaryn.is_budget_active()
    with pytest.raises(ZeroDivisionError):
        with _context.context(budget={"seed": 1}):
            1 / 0
    assert not tessaryn.is_budget_active()


def test_a_refused_budget_leaves_nothing_pushed():
    with pytest.raises(ValueError):
        with _context.context(budget={"wall_ms": -1}):
            pass
    assert not tessaryn.is_budget_active()
    assert _context.active_domain() is None


class FakePool:
    """Stands in for an ExprPool: weak-referenceable, rebuilds from DAG bytes."""

    def __init__(self):
        self.received = []

    def _expr_from_dag(self, data):
        self.received.append(data)
        return ("expr", data)


def test_expressions_of_a_live_pool_come_back_into_it():
    pool = FakePool()
    rebuild, args = _pickle._reduce_expr(pool, b"TSRD-bytes")
    assert rebuild(*args) == ("expr", b"TSRD-bytes") and pool.received == [b"TSRD-bytes"]
    rebuild_pool, pool_args = _pickle._reduce_pool(pool)
    assert rebuild_pool(*pool_args) is pool
    assert pool_args == _pickle._reduce_pool(pool)[1]  # one token per pool
    assert _pickle._reduce_pool(FakePool())[1] != pool_args


def test_reduce_tuples_are_picklable():
    pool = FakePool()
    payload = pickle.dumps(_pickle._reduce_expr(pool, bytearray(b"abc")))
    rebuild, args = pickle.loads(payload)
    assert rebuild(*args) == ("expr", b"abc")


def test_rebuilding_accepts_only_bytes_and_str_tokens():
    pool = FakePool()
    rebuild, (token, _) = _pickle._reduce_expr(pool, b"x")
    with pytest.raises(TypeError):
        rebuild(token, "not bytes")
    with pytest.raises(TypeError):
        rebuild(42, b"x")
    assert pool.received == []

"""Pickling expressions and pools, in one process and across processes."""

import copy
import os
import pickle
import pickletools
import subprocess
import sys

import pytest

import tessaryn
from tessaryn import _pickle

PYTHON = "/usr/bin/python3"


def sample(pool):
    x, y = pool.symbol("x"), pool.symbol("y", "positive")
    return [x + y, (x ** pool.rational(1, 2)) / y, pool.float(0.1, 100) * tessaryn.sin(x),
            pool.forall(x, pool.gt(x ** 2, pool.integer(-(10**40)))),
            tessaryn.piecewise([(pool.lt(x, y), x)], pool.big_o(y ** 3))]


def run_child(code, stdin=b""):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)}
    out = subprocess.run([PYTHON, "-c", code], input=stdin, capture_output=True, env=env)
    assert out.returncode == 0, out.stderr.decode()
    return out.stdout


def test_round_trip_in_process_returns_into_the_live_pool(pool):
    for e in sample(pool):
        back = pickle.loads(pickle.dumps(e))
        assert back == e and hash(back) == hash(e)
    assert pickle.loads(pickle.dumps(pool)) is pool
    e = sample(pool)[1]
    assert copy.deepcopy(e) == e and copy.copy(e) == e


def test_round_trip_across_processes():
    pool = tessaryn.ExprPool()
    exprs = sample(pool)
    payload = pickle.dumps(exprs)
    # The child gets one new pool for the token: the expressions combine,
    # print the same, and pickle back.
    child = """
import pickle, sys, tessaryn
exprs = pickle.loads(sys.stdin.buffer.read())
total = exprs[0] + exprs[1]
print("\\n".join(str(e) for e in exprs))
print(str(total))
sys.stdout.flush()
sys.stderr.write(pickle.dumps(exprs + [total]).hex())
"""
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(p for p in sys.path if p)}
    out = subprocess.run([PYTHON, "-c", child], input=payload, capture_output=True, env=env)
    assert out.returncode == 0, out.stderr.decode()
    lines = out.stdout.decode().splitlines()
    assert lines == [str(e) for e in exprs] + [str(exprs[0] + exprs[1])]
    # Back here the token names the live pool, so the nodes are ours again.
    back = pickle.loads(bytes.fromhex(out.stderr.decode()))
    assert back[:-1] == exprs and back[-1] == exprs[0] + exprs[1]


def test_pickled_together_shares_one_pool_after_loading_elsewhere():
    child = """
import pickle, sys, tessaryn
a, b, p = pickle.loads(sys.stdin.buffer.read())
assert str(a + b) == "(x + y)"
assert p.symbol("x") == a and p.symbol("y") == b
print("ok")
"""
    pool = tessaryn.ExprPool()
    payload = pickle.dumps([pool.symbol("x"), pool.symbol("y"), pool])
    assert run_child(child, payload).strip() == b"ok"


def test_deep_and_large_expressions_pickle_without_recursion(pool):
    e = pool.symbol("x")
    for _ in range(100_000):
        e = tessaryn.sin(e)
    back = pickle.loads(pickle.dumps(e))
    assert back == e
    wide = pool.add([pool.symbol(f"v{i}") for i in range(50_000)])
    assert pickle.loads(pickle.dumps(wide)) == wide


def test_the_stream_names_only_the_rebuild_functions(pool):
    payload = pickle.dumps(sample(pool) + [pool], protocol=pickle.HIGHEST_PROTOCOL)
    strings = [arg for op, arg, _ in pickletools.genops(payload) if op.name in ("SHORT_BINUNICODE", "BINUNICODE")]
    globals_named = {s for s in strings if s.startswith(("tessaryn", "_rebuild"))}
    assert globals_named == {"tessaryn._pickle", "_rebuild_expr", "_rebuild_pool"}


def hostile_payloads(pool):
    good = pool.symbol("x").__reduce__()[1][1]
    n = int.from_bytes(good[12:20], "little")
    yield b""                                    # nothing
    yield b"TSRX" + good[4:]                     # bad magic
    yield good[:-1]                              # truncated
    yield good[:12] + (2**40).to_bytes(8, "little") + good[20:]  # node count beyond the input
    yield good[:4] + (99).to_bytes(4, "little") + good[8:]       # unknown version
    yield good[:20] + bytes([14]) + good[21:]    # unknown node tag
    yield good[:-4] + (n + 5).to_bytes(4, "little")  # root beyond the nodes


def test_hostile_bytes_are_refused_by_the_hardened_reader(pool):
    for data in hostile_payloads(pool):
        payload = pickle.dumps(_Forged(data))
        with pytest.raises(tessaryn.IoError) as info:
            pickle.loads(payload)
        assert info.value.code.startswith("E-IO-"), data


class _Forged:
    """Pickles as an Expr would, with bytes of the test's choosing."""

    def __init__(self, data):
        self.data = data

    def __reduce__(self):
        return (_pickle._rebuild_expr, ("forged-token", self.data))


def test_root_count_other_than_one(pool):
    good = pool.symbol("x").__reduce__()[1][1]
    two = good[:-8] + (2).to_bytes(4, "little") + good[-4:] * 2
    none = good[:-8] + (0).to_bytes(4, "little")
    for data, n in ((two, 2), (none, 0)):
        with pytest.raises(ValueError, match=rf"^expected one pickled expression, found {n}$"):
            pool._expr_from_dag(data)
    with pytest.raises(tessaryn.IoError):
        pool._expr_from_dag(b"")
    with pytest.raises(TypeError, match="argument 'data'"):
        pool._expr_from_dag(bytearray(good))
    assert pool._expr_from_dag(good) == pool.symbol("x")


def test_reduce_values(pool):
    x = pool.symbol("x")
    rebuild, (token, data) = x.__reduce__()
    assert rebuild is _pickle._rebuild_expr and type(data) is bytes and data[:4] == b"TSRD"
    rebuild_pool, (pool_token,) = pool.__reduce__()
    assert rebuild_pool is _pickle._rebuild_pool and pool_token == token

"""ExprPool.save_to and ExprPool.load_from."""

import os
import pathlib

import pytest

import tessaryn


def build(pool):
    x, y = pool.symbol("x"), pool.symbol("y", "integer")
    return [x + y, tessaryn.sin(x) ** pool.rational(-2, 3), pool.float(2.5, 300), pool.integer(-(10**50)),
            pool.exists(y, pool.pred_eq(y * y, pool.integer(2)))]


def test_round_trip_keeps_every_node_and_id(tmp_path):
    pool = tessaryn.ExprPool()
    exprs = build(pool)
    path = str(tmp_path / "a.pool")
    assert pool.save_to(path) is None
    loaded = tessaryn.ExprPool.load_from(path)
    assert type(loaded) is tessaryn.ExprPool and loaded is not pool
    # Building the same expressions finds the loaded nodes; saving again
    # writes the same bytes, so every node kept its id.
    assert [str(e) for e in build(loaded)] == [str(e) for e in exprs]
    again = str(tmp_path / "b.pool")
    loaded.save_to(again)
    assert pathlib.Path(again).read_bytes() == pathlib.Path(path).read_bytes()
    assert not os.path.exists(path + ".tmp")


def test_saving_replaces_the_file(tmp_path):
    path = str(tmp_path / "p.pool")
    first = tessaryn.ExprPool()
    first.symbol("old")
    first.save_to(path)
    second = tessaryn.ExprPool()
    build(second)
    second.save_to(path)
    assert str(build(tessaryn.ExprPool.load_from(path))[0]) == "(x + y)"


def test_a_missing_file_is_file_not_found(tmp_path):
    path = str(tmp_path / "nothing.pool")
    with pytest.raises(FileNotFoundError) as info:
        tessaryn.ExprPool.load_from(path)
    assert str(info.value) == f"pool file not found: {path}"
    assert not isinstance(info.value, tessaryn.IoError)


def test_other_stat_failures_are_io_errors(tmp_path):
    a, b = tmp_path / "a", tmp_path / "b"
    os.symlink(b, a)
    os.symlink(a, b)  # a loop of links: ELOOP
    plain = tmp_path / "plain"
    plain.write_bytes(b"x")
    for path in (str(a), str(plain / "inside.pool"), str(tmp_path / ("n" * 300))):
        with pytest.raises(tessaryn.IoError) as info:
            tessaryn.ExprPool.load_from(path)
        assert info.value.code == "E-IO-001", path


@pytest.mark.parametrize("content, code", [
    (b"", "E-IO-004"),
    (b"TSR", "E-IO-004"),
    (b"NOPE" + bytes(16), "E-IO-002"),
    (b"TSRP" + (9).to_bytes(4, "little") + bytes(12), "E-IO-003"),
    (b"TSRP" + (5).to_bytes(4, "little") + bytes(4) + (10**6).to_bytes(8, "little"), "E-IO-004"),
])
def test_damaged_files(tmp_path, content, code):
    path = tmp_path / "bad.pool"
    path.write_bytes(content)
    with pytest.raises(tessaryn.IoError) as info:
        tessaryn.ExprPool.load_from(str(path))
    assert info.value.code == code


def test_save_failures_and_argument_types(tmp_path):
    pool = tessaryn.ExprPool()
    with pytest.raises(tessaryn.IoError) as info:
        pool.save_to(str(tmp_path / "no" / "such" / "dir.pool"))
    assert info.value.code == "E-IO-001"
    for method in (pool.save_to, tessaryn.ExprPool.load_from):
        with pytest.raises(TypeError, match="argument 'path'"):
            method(tmp_path / "p.pool")  # a path-like object is refused
        with pytest.raises(TypeError, match="argument 'path'"):
            method(b"p.pool")

"""Fixtures shared by the tests: a fresh pool and its symbols x and y."""

import pytest

import tessaryn

# The *_make.py scripts write the reference fixtures with another Python that
# has SymPy; they are not tests and are never imported here.
collect_ignore_glob = ["*_make.py"]


@pytest.fixture
def pool():
    return tessaryn.ExprPool()


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")

"""Fixtures shared by the tests: a fresh pool and its symbols x and y."""

import pytest

import tessaryn


@pytest.fixture
def pool():
    return tessaryn.ExprPool()


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")

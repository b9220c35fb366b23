"""Fixtures shared by the tests: a fresh pool and its symbols x and y."""

import signal

import mpmath
import pytest

import tessaryn

# The *_make.py scripts write the reference fixtures with another Python that
# has SymPy; they are not tests and are never imported here.
collect_ignore_glob = ["*_make.py"]


def pytest_configure(config):
    # A process started in the background by a non-interactive shell (CI
    # runners, `make test &`) inherits SIGINT as ignored, and Python then
    # installs no handler: a simulated Ctrl-C (_thread.interrupt_main) would
    # be dropped. The tests of interruption need the interactive default.
    if signal.getsignal(signal.SIGINT) in (signal.SIG_IGN, signal.SIG_DFL):
        signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture(autouse=True)
def _mpmath_precision():
    # Several tests raise mpmath's working precision for their references;
    # restoring it keeps one test's setting from changing how another
    # test's reference computation converges.
    prec = mpmath.mp.prec
    yield
    mpmath.mp.prec = prec


@pytest.fixture(autouse=True)
def _no_leftover_budget():
    # A test that fails inside a budget frame or with a cancel pending leaves
    # it on the thread; clearing both keeps it from stopping the next test.
    yield
    tessaryn.clear_cancel()
    while tessaryn.is_budget_active():
        tessaryn.pop_budget()


@pytest.fixture
def pool():
    return tessaryn.ExprPool()


@pytest.fixture
def x(pool):
    return pool.symbol("x")


@pytest.fixture
def y(pool):
    return pool.symbol("y")

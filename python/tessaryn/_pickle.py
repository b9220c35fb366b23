"""Pickling support for tessaryn expressions and pools.

A pool is pickled as a token. Within one process every expression pickled
from a live pool comes back into that same pool object (so expressions that
were combinable stay combinable); in another process each token gets one new
pool, shared by everything unpickled with that token. Expressions travel as
DAG bytes and are rebuilt only through ``ExprPool._expr_from_dag``, the
library's hardened reader of that format.
"""

import itertools
import os
import threading
import weakref

__all__ = ["_reduce_pool", "_reduce_expr"]

_lock = threading.Lock()
_token_of_pool = weakref.WeakKeyDictionary()  # pool -> token
_pool_of_token = weakref.WeakValueDictionary()  # token -> pool
_prefix = os.urandom(8).hex()
_counter = itertools.count()


def _token(pool):
    with _lock:
        token = _token_of_pool.get(pool)
        if token is None:
            token = f"{_prefix}-{next(_counter)}"
            _token_of_pool[pool] = token
            _pool_of_token[token] = pool
        return token


def _pool_for(token):
    if not isinstance(token, str):
        raise TypeError("a pickled tessaryn pool token must be a str")
    with _lock:
        pool = _pool_of_token.get(token)
        if pool is None:
            import tessaryn

            pool = tessaryn.ExprPool()
            _token_of_pool[pool] = token
            _pool_of_token[token] = pool
        return pool


def _rebuild_pool(token):
    return _pool_for(token)


def _rebuild_expr(token, data):
    if not isinstance(data, bytes):
        raise TypeError("a pickled tessaryn expression must be bytes")
    return _pool_for(token)._expr_from_dag(data)


def _reduce_pool(pool):
    """The reduce tuple of an ExprPool (called by ExprPool.__reduce__)."""
    return (_rebuild_pool, (_token(pool),))


def _reduce_expr(pool, data):
    """The reduce tuple of an Expr of `pool` whose DAG bytes are `data`."""
    return (_rebuild_expr, (_token(pool), bytes(data)))

"""Building and pickling expressions through the Python API, against SymPy.

Run with an interpreter that has SymPy (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_exprs.py [--quick]

Three workloads, each timed for tessaryn and SymPy in the same run (best of
a few repeats, wall-clock seconds):
  build   10^6 small expressions x*i + y (two operators each), plus the same
          through the bulk constructors pool.add / pool.mul;
  pickle  pickle.dumps of one expression of about 10^5 nodes;
  unpickle pickle.loads of it (for tessaryn into a fresh process-like pool:
          the token is forgotten first, so every node is re-interned).
SymPy builds the same expressions with its own operators; its counts are
scaled down (BUILD_SYMPY) and the time reported per 10^6 for comparison.
"""

import gc
import pickle
import sys
import time

import tessaryn
from tessaryn import _pickle

try:
    import sympy
except ImportError:
    sympy = None

QUICK = "--quick" in sys.argv
BUILD_N = 100_000 if QUICK else 1_000_000
BUILD_SYMPY = 20_000 if QUICK else 100_000
TERMS = 33_334  # x_i * i: a symbol, an integer and a product per term, about 10^5 nodes
REPEAT = 3


def best(fn, repeat=REPEAT):
    times = []
    for _ in range(repeat):
        gc.collect()
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def row(label, ours, theirs=None):
    if theirs is None:
        print(f"{label:52s} {ours:9.3f} s")
    else:
        print(f"{label:52s} {ours:9.3f} s   sympy {theirs:9.3f} s   x{theirs / ours:8.1f}")


def build_tessaryn(n):
    pool = tessaryn.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    out = [None] * 1024
    for i in range(n):
        out[i & 1023] = x * i + y
    return out


def build_tessaryn_bulk(n):
    pool = tessaryn.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    add, mul, integer = pool.add, pool.mul, pool.integer
    out = [None] * 1024
    for i in range(n):
        out[i & 1023] = add([mul([x, integer(i)]), y])
    return out


def build_sympy(n):
    x, y = sympy.symbols("x y")
    out = [None] * 1024
    for i in range(n):
        out[i & 1023] = x * i + y
    return out


def big_tessaryn():
    pool = tessaryn.ExprPool()
    return pool, pool.add([pool.symbol(f"x{i}") * (i + 2) for i in range(TERMS)])


def big_sympy():
    return sympy.Add(*[sympy.Symbol(f"x{i}") * (i + 2) for i in range(TERMS)])


def main():
    print(f"python {sys.version.split()[0]}, sympy {sympy.__version__ if sympy else 'absent'}")
    scale = BUILD_N / BUILD_SYMPY

    ours = best(lambda: build_tessaryn(BUILD_N))
    theirs = best(lambda: build_sympy(BUILD_SYMPY), repeat=1) * scale if sympy else None
    row(f"build {BUILD_N} x*i + y", ours, theirs)
    ours_bulk = best(lambda: build_tessaryn_bulk(BUILD_N))
    row(f"build {BUILD_N} add([mul([x, integer(i)]), y])", ours_bulk, theirs)

    pool, e = big_tessaryn()
    payload = pickle.dumps(e)
    print(f"expression of {TERMS} terms: {len(payload)} pickled bytes")

    def unpickle_fresh():
        # Forget the token so that loading re-interns every node, as in a
        # process that never saw the pool.
        with _pickle._lock:
            _pickle._pool_of_token.clear()
            _pickle._token_of_pool.clear()
        return pickle.loads(payload)

    ours_dump = best(lambda: pickle.dumps(e))
    ours_load = best(unpickle_fresh)
    ours_load_live = best(lambda: pickle.loads(pickle.dumps(e)))
    if sympy is not None:
        s = big_sympy()
        spayload = pickle.dumps(s)
        theirs_dump = best(lambda: pickle.dumps(s))
        theirs_load = best(lambda: pickle.loads(spayload))
    else:
        theirs_dump = theirs_load = None
    row("pickle.dumps, 1e5-node expression", ours_dump, theirs_dump)
    row("pickle.loads, 1e5-node expression (new pool)", ours_load, theirs_load)
    row("dumps + loads into the live pool", ours_load_live)


if __name__ == "__main__":
    main()

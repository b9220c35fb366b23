"""Per-call overhead of the tessaryn module against SymPy, in one run.

Run with an interpreter that has SymPy (the pyenv python3 here) and the built
module on the path:

    PYTHONPATH=build/python python3 bench/python_call.py

Each line reports the best of several timeit repeats in nanoseconds per call.
The expression rows (x + y, pool.add([x, y, z]), str(e), ...) compare the
operators and bulk constructors of ExprPool/Expr with SymPy's.
"""

import sys
import timeit

import tessaryn

try:
    import sympy
except ImportError:  # the frame's own numbers are still useful
    sympy = None


def best_ns(stmt, setup="pass", number=200_000, repeat=7, **names):
    timer = timeit.Timer(stmt, setup, globals=names)
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e9


def row(label, ours, theirs=None):
    if theirs is None:
        print(f"{label:44s} {ours:9.1f} ns")
    else:
        print(f"{label:44s} {ours:9.1f} ns   sympy {theirs:10.1f} ns   x{theirs / ours:7.1f}")


def main():
    print(f"python {sys.version.split()[0]}, sympy {sympy.__version__ if sympy else 'absent'}")
    t = tessaryn
    row("is_cancelled()", best_ns("f()", f=t.is_cancelled))
    row("version()", best_ns("f()", f=t.version))
    row("push_budget(max_steps=10); pop_budget()",
        best_ns("push(max_steps=10); pop()", push=t.push_budget, pop=t.pop_budget))
    row("_decimal_to_int('123456789')", best_ns("f('123456789')", f=t._decimal_to_int))
    # Number-theory calls on more than 40 digits run on the watched worker
    # thread (the calling thread sleeps and polls for signals); shorter ones
    # on the calling thread with the lock released. An even input answers
    # at once, so the difference is the worker's round trip.
    if hasattr(t, "nt_isprime"):
        row("nt_isprime(2**120) (calling thread)", best_ns("f(n)", number=20_000, f=t.nt_isprime, n=2**120))
        row("nt_isprime(2**140) (worker thread)", best_ns("f(n)", number=20_000, f=t.nt_isprime, n=2**140))
    if sympy is not None:
        row("(sympy) Integer(7) is_zero", best_ns("z.is_zero", z=sympy.Integer(7)))

    if not hasattr(t, "ExprPool") or sympy is None:
        print("expression benchmarks: need tessaryn.ExprPool and sympy")
        return
    pool = t.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    sx, sy = sympy.symbols("x y")
    row("x + y", best_ns("x + y", x=x, y=y), best_ns("x + y", x=sx, y=sy, number=20_000))
    row("x * y + 2", best_ns("x * y + 2", x=x, y=y), best_ns("x * y + 2", x=sx, y=sy, number=20_000))
    row("(x + y) == (y + x)", best_ns("(x + y) == (y + x)", x=x, y=y),
        best_ns("(x + y) == (y + x)", x=sx, y=sy, number=20_000))
    z, sz = pool.symbol("z"), sympy.Symbol("z")
    row("pool.add([x, y, z])", best_ns("add([x, y, z])", add=pool.add, x=x, y=y, z=z),
        best_ns("Add(x, y, z)", Add=sympy.Add, x=sx, y=sy, z=sz, number=20_000))
    e, se = x + y, sx + sy
    row("hash(x + y)", best_ns("hash(e)", e=e), best_ns("hash(e)", e=se))
    row("str(x + y)", best_ns("str(e)", e=e), best_ns("str(e)", e=se, number=20_000))


if __name__ == "__main__":
    main()

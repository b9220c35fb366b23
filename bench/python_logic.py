"""satisfiable and decide through the tessaryn module against SymPy, in one
run.

Run with an interpreter that has SymPy (the pyenv python3 here) and the
built module on the path:

    PYTHONPATH=build/python python3 bench/python_logic.py

Rows:
  3sat-40     seeded random 3-SAT, 40 variables and 170 clauses (five
              instances, times summed): tessaryn satisfiable against SymPy
              satisfiable (DPLL2). Goal: SymPy/ours >= 50.
  3sat-100    100 variables, 426 clauses (near the threshold): more symbols
              than the propositional solver's limit of 64, so tessaryn
              answers None at once; SymPy's time is shown for reference.
  decide-*    one- and two-variable sentences: decide against SymPy's
              reduce_inequalities on the one-variable matrix (the closest
              comparable call: it solves the matrix, which decides the
              existential sentence). Goal: SymPy/ours >= 20.
Times are the best of a few runs in milliseconds.

Measured here (8-core x86-64 shared with other jobs; ms):

    row              tessaryn        SymPy     ratio
    3sat-40             0.709         64.0        90   (5 instances: 4 unsat, 1 sat; verdicts agree)
    3sat-100            0.030        666.2        --   (tessaryn: None, past the 64-symbol limit)
    decide-x2=2         0.021          2.9       137
    decide-cubic        0.036         10.0       280
    decide-H3           0.034          4.8       140
    decide-quintic      0.034         36.0      1064
    decide-disk         0.034          n/a
    decide-exfa         0.035          n/a
    decide-faex         0.123          n/a

The search is the chronological DPLL (lowest variable first, false first)
without clause learning; most of a 40-variable call is the encoding, which
works in flat arrays.
"""

import random

import sympy

import tessaryn as T
from benchutil import best


def random_3sat(n, m, seed):
    rng = random.Random(seed)
    return [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), 3)] for _ in range(m)]


def ours_cnf(pool, n, clauses):
    syms = [pool.symbol(f"A{i}") for i in range(n)]
    lit = lambda l: syms[l - 1] if l > 0 else T.Not(syms[-l - 1])
    return pool.pred_and([pool.pred_or([lit(l) for l in c]) for c in clauses])


def sympy_cnf(n, clauses):
    syms = sympy.symbols(f"A0:{n}")
    lit = lambda l: syms[l - 1] if l > 0 else sympy.Not(syms[-l - 1])
    return sympy.And(*[sympy.Or(*[lit(l) for l in c]) for c in clauses])


def sat_row(name, n, m, seeds):
    pool = T.ExprPool()
    ours = [ours_cnf(pool, n, random_3sat(n, m, s)) for s in seeds]
    theirs = [sympy_cnf(n, random_3sat(n, m, s)) for s in seeds]
    answers = [T.satisfiable(f) for f in ours]
    t_ours = best(lambda: [T.satisfiable(f) for f in ours])
    t_sympy = best(lambda: [sympy.satisfiable(f) for f in theirs], runs=3)
    verdicts = [bool(sympy.satisfiable(f)) for f in theirs]
    agree = all(a is None or bool(a) == v for a, v in zip(answers, verdicts))
    shown = "".join("?" if a is None else ("s" if a else "u") for a in answers)
    print(f"{name:14s} {t_ours * 1e3:10.3f} {t_sympy * 1e3:12.1f} {t_sympy / t_ours:9.0f}   ours {shown} "
          f"sympy {''.join('s' if v else 'u' for v in verdicts)} {'agree' if agree else 'DISAGREE'}")


def decide_rows():
    pool = T.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    I, Q = pool.integer, pool.rational
    sx = sympy.Symbol("x", real=True)
    rows = [
        ("decide-x2=2", T.Exists(x, pool.pred_eq(x * x, I(2))), [sympy.Eq(sx ** 2, 2)]),
        ("decide-cubic", T.Exists(x, T.And(pool.lt(x ** 3 - 3 * x + 1, I(0)), pool.gt(x, I(0)))),
         [sx ** 3 - 3 * sx + 1 < 0, sx > 0]),
        ("decide-H3", T.Exists(x, T.And(T.And(pool.pred_eq(x * x, I(2)), pool.gt(x, I(0))),
                                        pool.le(x, Q(13, 10)))),
         [sympy.Eq(sx ** 2, 2), sx > 0, sx <= sympy.Rational(13, 10)]),
        ("decide-quintic", T.Exists(x, T.And(pool.gt(x ** 5 - 4 * x ** 3 + x - 1, I(0)), pool.lt(x, I(2)))),
         [sx ** 5 - 4 * sx ** 3 + sx - 1 > 0, sx < 2]),
    ]
    for name, sentence, system in rows:
        t_ours = best(lambda: T.decide(sentence))
        t_sympy = best(lambda: sympy.reduce_inequalities(system, sx), runs=3)
        print(f"{name:14s} {t_ours * 1e3:10.3f} {t_sympy * 1e3:12.1f} {t_sympy / t_ours:9.0f}   "
              f"ours {T.decide(sentence)[0]} sympy {sympy.reduce_inequalities(system, sx)}")
    two = [
        ("decide-disk", T.Exists(x, T.Exists(y, pool.lt(x * x + y * y, I(1))))),
        ("decide-exfa", T.Exists(x, T.Forall(y, pool.gt((y * y - x) ** 2, I(0))))),
        ("decide-faex", T.Forall(x, T.Exists(y, pool.ge(x * x + y * y, I(2))))),
    ]
    for name, sentence in two:
        t_ours = best(lambda: T.decide(sentence))
        print(f"{name:14s} {t_ours * 1e3:10.3f} {'n/a':>12s} {'':9s}   ours {T.decide(sentence)[0]}")


def main():
    print(f"{'row':14s} {'tessaryn':>10s} {'SymPy':>12s} {'ratio':>9s}")
    sat_row("3sat-40", 40, 170, range(5))
    sat_row("3sat-100", 100, 426, range(3))
    decide_rows()


if __name__ == "__main__":
    main()

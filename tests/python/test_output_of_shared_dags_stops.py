"""Printing, Horner forms and compilation stop under a budget, and a DAG
whose output cannot fit is refused before any work.

An expression DAG that shares sub-expressions can stand for a tree
exponentially larger than its node count: e = sqrt(x + 1), then forty times
e = e * (1 + e), is 84 nodes and a tree of about 3 * 2^40. Its texts (plain,
repr, Unicode, LaTeX) and its polynomial (horner, emit_c, for the base
x + 1) are refused at once with E-BUDGET-006, budget or none; smaller ones
that take seconds stop soon after a wall or step limit. Each case runs in a
child process with a hard time limit, so a call that ignores its budget
fails its own test instead of hanging the suite; the child times the call
from the push of the budget (or from the call without one) to its end, and
then checks that an ordinary call answers correctly.
"""
import json
import subprocess
import sys
import textwrap

import pytest

PRELUDE = textwrap.dedent("""
    import json, sys, time
    import tessaryn as T

    def chain(p, base, n):
        x = p.symbol("x")
        e = T.sqrt(x + 1) if base == "sqrt" else x + 1
        for _ in range(n):
            e = e * (1 + e)
        return e

    def long_sum(p, n):
        x = p.symbol("x")
        return p.add([x ** i for i in range(n)])

    def terms(p, n):
        x, y = p.symbol("x"), p.symbol("y")
        return p.add([T.sin(p.integer(i) * x) * T.exp(y / (p.integer(i) + 1)) for i in range(1, n + 1)])

    def ordinary(p):
        x, y = p.symbol("x"), p.symbol("y")
        one, two = p.integer(1), p.integer(2)
        return (str(x + 1) == "(x + 1)" and (x ** 2).display_unicode() == "x\\u00b2"
                and T.horner(x ** 2 + 2 * x + 1, x) == p.add([one, p.mul([x, p.add([two, p.mul([x, one])])])])
                and T.compile_expr(x * y + 1, [x, y])([2.0, 3.0]) == 7.0)
""")

CHILD = PRELUDE + textwrap.dedent("""
    def work(p):
    {body}
    p = T.ExprPool()
    call = work(p)
    budget = json.loads(sys.argv[1])
    if budget:
        T.push_budget(**budget)
    start = time.monotonic()
    try:
        call()
        outcome = "returned"
    except Exception as e:
        outcome = getattr(e, "code", type(e).__name__)
    elapsed = time.monotonic() - start
    if budget:
        T.pop_budget()
    print(json.dumps([outcome, elapsed, ordinary(T.ExprPool())]))
""")

x = 'p.symbol("x")'
WORKS = {
    # 2^40: refused at once.
    "str, 2^40": 'e = chain(p, "sqrt", 40)\nreturn lambda: str(e)',
    "repr, 2^40": 'e = chain(p, "sqrt", 40)\nreturn lambda: repr(e)',
    "display_unicode, 2^40": 'e = chain(p, "sqrt", 40)\nreturn lambda: e.display_unicode()',
    "display_latex, 2^40": 'e = chain(p, "sqrt", 40)\nreturn lambda: e.display_latex()',
    "simplify's result text, 2^40": 'e = chain(p, "sqrt", 40)\nreturn lambda: repr(T.simplify(e * 1))',
    "Matrix repr, 2^40": 'e = chain(p, "sqrt", 40)\nreturn lambda: repr(T.Matrix([[1, e]]))',
    "horner, 2^40": f'e = chain(p, "x", 40)\nreturn lambda: T.horner(e, {x})',
    "emit_c, 2^40": f'e = chain(p, "x", 40)\nreturn lambda: T.emit_c(e, {x})',
    # Seconds of work when nothing stops it.
    "str, 2^23": 'e = chain(p, "sqrt", 23)\nreturn lambda: str(e)',
    "display_unicode, 2^23": 'e = chain(p, "sqrt", 23)\nreturn lambda: e.display_unicode()',
    "display_latex, 2^23": 'e = chain(p, "sqrt", 23)\nreturn lambda: e.display_latex()',
    # Linear in the degree: (x^4 + x + 1)^20000 (degree 80000, coefficients
    # of 32000 bits) and 1.5 million monomials take about a second or two.
    "horner, degree 80000": f'e = (p.symbol("x") ** 4 + p.symbol("x") + 1) ** 20000\nreturn lambda: T.horner(e, {x})',
    "emit_c, 1.5 million terms": f'e = long_sum(p, 1500000)\nreturn lambda: T.emit_c(e, {x})',
    "compile_expr, 3000 terms": 'e = terms(p, 3000)\nreturn lambda: T.compile_expr(e, [p.symbol("x"), p.symbol("y")])',
}

STOPPED = {"E-BUDGET-001", "E-BUDGET-002"}
REFUSED = {"E-BUDGET-006"}
HUGE = [name for name in WORKS if name.endswith("2^40")]
LONG = [name for name in WORKS if not name.endswith("2^40")]

# (work, budget, allowed outcomes, seconds the call may take past the limit)
CASES = ([(name, {}, REFUSED, 0.5) for name in HUGE]
         + [(name, {"wall_ms": 200}, REFUSED, 0.5) for name in HUGE]
         + [(name, {"wall_ms": 200}, STOPPED, 0.5) for name in LONG]
         + [(name, {"max_steps": 50}, STOPPED, 0.5) for name in LONG])


def run_child(body, budget):
    script = CHILD.format(body=textwrap.indent(body, "    "))
    return subprocess.run([sys.executable, "-c", script, json.dumps(budget)], capture_output=True, text=True,
                          timeout=60)


@pytest.mark.serial
@pytest.mark.parametrize("name,budget,outcomes,slack", CASES,
                         ids=[f"{c[0]}-{json.dumps(c[1])}" for c in CASES])
def test_output_of_a_shared_dag_stops_or_is_refused(name, budget, outcomes, slack):
    out = run_child(WORKS[name], budget)
    assert out.returncode == 0, out.stderr
    outcome, elapsed, ordinary_is_right = json.loads(out.stdout.strip().splitlines()[-1])
    assert outcome in outcomes, (name, outcome, elapsed)
    assert elapsed < budget.get("wall_ms", 0) / 1000 + slack, (name, outcome, elapsed)
    assert ordinary_is_right, name


def tree_size(e, memo):
    """Nodes of the tree e unfolds to, each shared node counted at every
    occurrence, from the node descriptions (memoised on the DAG)."""
    if e in memo:
        return memo[e]
    node = e.node()
    kind = node[0]
    if kind in ("add", "mul"):
        kids = node[1]
    elif kind == "pow":
        kids = node[1:3]
    elif kind == "func":
        kids = node[2]
    else:
        kids = []
    memo[e] = 1 + sum(tree_size(k, memo) for k in kids)
    return memo[e]


def test_the_refusal_reports_the_tree_size_and_smaller_trees_print():
    # Every occurrence writes at least one byte: the text of a small chain is
    # at least its tree size, and the refusal of the 2^40 one reports the
    # tree size as the byte count.
    import tessaryn as T
    p = T.ExprPool()
    xs = p.symbol("x")
    for n in (0, 1, 2, 5, 8):
        e = T.sqrt(xs + 1)
        for _ in range(n):
            e = e * (1 + e)
        size = tree_size(e, {})
        assert len(str(e)) >= size and len(e.display_unicode()) > 0 and len(e.display_latex()) > 0
    for _ in range(32):
        e = e * (1 + e)
    size = tree_size(e, {})
    assert size > 2 ** 40
    with pytest.raises(T.BudgetExceededError) as info:
        str(e)
    assert info.value.code == "E-BUDGET-006"
    assert f"about {size} bytes" in str(info.value), str(info.value)

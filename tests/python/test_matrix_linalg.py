"""Matrix.det, Matrix.inverse and matrix_inverse_side_conditions, against
the determinants and inverses of PARI/GP and SymPy
(test_matrix_reference.json, written by test_matrix_reference_make.py),
and their refusals, budgets and per-thread records."""

import ast
import fractions
import json
import os
import random
import threading

import mpmath
import pytest

import tessaryn
from tessaryn import Matrix

with open(os.path.join(os.path.dirname(__file__), "test_matrix_reference.json")) as f:
    REFERENCE = json.load(f)

SYMBOLS = "abcdef"


@pytest.fixture
def syms(pool):
    return {name: pool.symbol(name) for name in SYMBOLS}


def entry(pool, syms, text):
    """An entry text of the reference file as an expression of `pool`."""
    try:
        q = fractions.Fraction(text)
    except ValueError:
        return eval(text, {"__builtins__": {}}, dict(syms))
    return pool.integer(q.numerator) if q.denominator == 1 else pool.rational(q.numerator, q.denominator)


def matrix_of(pool, syms, rows):
    # The first entry carries the pool even when every entry is a number.
    built = [[entry(pool, syms, e) for e in row] for row in rows]
    return Matrix(built)


def exact_value(e):
    """The exact value of a constant expression."""
    node = tessaryn.simplify(e).value.node()
    assert node[0] in ("integer", "rational"), node
    return fractions.Fraction(int(node[1]), int(node[2]) if node[0] == "rational" else 1)


class _Exact(ast.NodeTransformer):
    def visit_Constant(self, node):
        if isinstance(node.value, int):
            return ast.Call(ast.Name("Fraction", ast.Load()), [node], [])
        return node


def value_of_text(text, point):
    """The exact value of a plain-text expression at a point of Fractions."""
    tree = ast.fix_missing_locations(_Exact().visit(ast.parse(text.replace("^", "**"), mode="eval")))
    env = {"Fraction": fractions.Fraction, **{k: fractions.Fraction(v) for k, v in point.items()}}
    return eval(compile(tree, "<condition>", "eval"), {"__builtins__": {}}, env)


def at(e, syms, point):
    return exact_value(tessaryn.subs(e, {syms[k]: fractions.Fraction(v) for k, v in point.items()}))


# --- determinants against PARI/GP and SymPy ------------------------------------------------


@pytest.mark.parametrize("case", REFERENCE["integer"] + REFERENCE["rational"], ids=lambda c: f"{len(c['rows'])}x")
def test_exact_determinants(pool, syms, case):
    d = matrix_of(pool, syms, case["rows"]).det()
    assert exact_value(d) == fractions.Fraction(case["det"])
    # Exact entries give the determinant as one number node.
    assert d.node()[0] in ("integer", "rational")


@pytest.mark.parametrize("case", REFERENCE["symbolic"], ids=lambda c: f"{len(c['rows'])}x")
def test_symbolic_determinants(pool, syms, case):
    d = matrix_of(pool, syms, case["rows"]).det()
    for p in case["points"]:
        assert at(d, syms, p["point"]) == fractions.Fraction(p["value"])


@pytest.mark.parametrize("case", REFERENCE["inverse"], ids=lambda c: f"{len(c['rows'])}x")
def test_rational_inverses(pool, syms, case):
    m = matrix_of(pool, syms, case["rows"])
    inv = m.inverse()
    assert [[str(e) for e in row] for row in inv.to_list()] == case["inverse"]
    assert tessaryn.matrix_inverse_side_conditions() == []
    # M M^-1 = I exactly.
    product = (m @ inv).simplify()
    n = m.rows
    assert [[exact_value(e) for e in row] for row in product.to_list()] == [
        [int(i == j) for j in range(n)] for i in range(n)]


@pytest.mark.parametrize("case", [c for c in REFERENCE["symbolic"] if len(c["rows"]) <= 4],
                         ids=lambda c: f"{len(c['rows'])}x")
def test_symbolic_inverses_and_their_hypothesis(pool, syms, case):
    m = matrix_of(pool, syms, case["rows"])
    try:
        inv = m.inverse()
    except tessaryn.MatrixError as e:
        # Only a determinant that is identically zero is refused here.
        assert e.code == "E-MAT-003"
        assert all(fractions.Fraction(p["value"]) == 0 for p in case["points"])
        return
    n = m.rows
    product = (m @ inv).to_list()
    for i in range(n):
        for j in range(n):
            assert str(tessaryn.cancel(product[i][j])) == ("1" if i == j else "0")
    conditions = tessaryn.matrix_inverse_side_conditions()
    det_is_constant = case["det"].lstrip("-").isdigit()
    if det_is_constant:
        assert conditions == []
        return
    # One hypothesis, det(M) != 0, and it is the determinant of the input.
    assert len(conditions) == 1 and conditions[0].endswith(" ≠ 0")
    text = conditions[0][: -len(" ≠ 0")]
    for p in case["points"]:
        assert value_of_text(text, p["point"]) == fractions.Fraction(p["value"])


def test_random_rational_inverses_are_exact(pool):
    rng = random.Random(3)
    for _ in range(10):
        n = rng.randint(1, 9)
        rows = [[fractions.Fraction(rng.randint(-9, 9), rng.randint(1, 4)) for _ in range(n)] for _ in range(n)]
        rows[0][0] = pool.rational(rows[0][0].numerator, rows[0][0].denominator)
        m = Matrix(rows)
        if exact_value(m.det()) == 0:
            with pytest.raises(tessaryn.MatrixError, match="E-MAT-003"):
                m.inverse()
            continue
        product = (m @ m.inverse()).simplify()
        assert [[exact_value(e) for e in row] for row in product.to_list()] == [
            [int(i == j) for j in range(n)] for i in range(n)]


# --- refusals ------------------------------------------------------------------------------


def test_not_square_and_singular(pool, x, y):
    for op in (Matrix.det, Matrix.inverse):
        with pytest.raises(tessaryn.MatrixError) as info:
            op(Matrix([[x, 1, 2], [3, 4, 5]]))
        assert info.value.code == "E-MAT-002"
        assert str(info.value) == (
            "[E-MAT-002] matrix is not square\nRemediation: determinant and inverse require a square matrix; "
            "use the pseudo-inverse for rectangular matrices")
    for rows in ([[x, y], [x, y]], [[pool.integer(1), 2], [2, 4]], [[x, 2 * x], [y, 2 * y]]):
        with pytest.raises(tessaryn.MatrixError) as info:
            Matrix(rows).inverse()
        assert info.value.code == "E-MAT-003"
        assert info.value.remediation.startswith("check your system of equations")
        assert info.value.span is None


def test_undecided_determinant_names_it(pool, x):
    s2, c2 = tessaryn.sin(x) ** 2, tessaryn.cos(x) ** 2
    m = Matrix([[s2, 1], [1 - c2, 1]])  # det = sin^2 + cos^2 - 1, which nothing here proves zero
    with pytest.raises(tessaryn.MatrixError) as info:
        m.inverse()
    e = info.value
    assert e.code == "E-MAT-004"
    assert type(e) is tessaryn.MatrixError
    text = str(e)
    assert text.startswith("[E-MAT-004] cannot decide whether the determinant `")
    assert "sin(x)" in text and "cos(x)" in text
    assert "` is zero; refusing to report an inverse that assumes it is not\nRemediation: rewrite the entries" in text
    # The record is taken by the conversion: the next refusal is a plain one.
    with pytest.raises(tessaryn.MatrixError) as info:
        Matrix([[x, x], [x, x]]).inverse()
    assert info.value.code == "E-MAT-003"


def test_constants_in_square_roots_of_rationals_are_decided(pool):
    """(a + b sqrt(r) + c sqrt(s))^k minus its expansion u + v sqrt(r) +
    w sqrt(s) + z sqrt(rs) (multiplied out here over that basis, and checked
    with mpmath) is proved zero, so [[e]] has rank 0 and [[1 + e, 1], [1, 1]]
    is singular; e + 10^-6 is not zero."""
    mpmath.mp.dps = 60
    rng = random.Random(5)
    F = fractions.Fraction

    def number(pool, q):
        return pool.rational(q.numerator, q.denominator)

    def times(p, q, r, s):
        # (1, sqrt r, sqrt s, sqrt rs) products: sqrt(r) sqrt(rs) = r sqrt(s), ...
        p0, p1, p2, p3 = p
        q0, q1, q2, q3 = q
        return (p0 * q0 + r * p1 * q1 + s * p2 * q2 + r * s * p3 * q3,
                p0 * q1 + p1 * q0 + s * (p2 * q3 + p3 * q2),
                p0 * q2 + p2 * q0 + r * (p1 * q3 + p3 * q1),
                p0 * q3 + p3 * q0 + p1 * q2 + p2 * q1)

    def root(n):
        return tessaryn.sqrt(pool.integer(n)) if rng.random() < 0.5 else pool.integer(n) ** pool.rational(1, 2)

    for r, s in ((2, 3), (2, 5), (3, 7), (5, 6)):
        for k in (2, 3, 5):
            a, b, c = (F(rng.randint(-4, 4), rng.randint(1, 3)) for _ in range(3))
            power = (F(1), F(0), F(0), F(0))
            for _ in range(k):
                power = times(power, (a, b, c, F(0)), r, s)
            u, v, w, z = power
            base = number(pool, a) + number(pool, b) * root(r) + number(pool, c) * root(s)
            e = base ** k - number(pool, u) - number(pool, v) * root(r) - number(pool, w) * root(s) \
                - number(pool, z) * root(r * s)
            numeric = (mpmath.mpf(a.numerator) / a.denominator + mpmath.mpf(b.numerator) / b.denominator
                       * mpmath.sqrt(r) + mpmath.mpf(c.numerator) / c.denominator * mpmath.sqrt(s)) ** k \
                - sum(mpmath.mpf(t.numerator) / t.denominator * mpmath.sqrt(q)
                      for t, q in ((u, 1), (v, r), (w, s), (z, r * s)))
            assert abs(numeric) < mpmath.mpf(10) ** -50
            assert Matrix([[e]]).rank() == 0, (r, s, k)
            with pytest.raises(tessaryn.MatrixError) as info:
                Matrix([[1 + e, 1], [1, 1]]).inverse()
            assert info.value.code == "E-MAT-003"
            assert Matrix([[e + pool.rational(1, 10**6)]]).rank() == 1


def test_family_classes():
    assert issubclass(tessaryn.LinearAlgebraError, tessaryn.MatrixError)
    assert issubclass(tessaryn.EigenError, tessaryn.MatrixError)


# --- the side-condition record -----------------------------------------------------------------


def test_side_conditions_follow_the_last_successful_inverse(pool, x, y):
    a, b, c, d = (pool.symbol(n) for n in "abcd")
    Matrix([[a, b], [c, d]]).inverse()
    first = tessaryn.matrix_inverse_side_conditions()
    assert first == ["((a * d) + (b * c * -1)) ≠ 0"]
    assert tessaryn.matrix_inverse_side_conditions() == first  # reading does not clear
    with pytest.raises(tessaryn.MatrixError):
        Matrix([[x, x], [x, x]]).inverse()
    assert tessaryn.matrix_inverse_side_conditions() == first  # a failure leaves it
    Matrix([[x + 1 - x, pool.integer(1)], [-1, x + 1 - x]]).inverse()  # det 2
    assert tessaryn.matrix_inverse_side_conditions() == []
    # Per thread: another thread sees its own list.
    seen = []
    t = threading.Thread(target=lambda: seen.append(tessaryn.matrix_inverse_side_conditions()))
    Matrix([[x, 1], [0, y]]).inverse()
    t.start()
    t.join()
    assert seen == [[]]
    assert len(tessaryn.matrix_inverse_side_conditions()) == 1


# --- depth, budget and the interpreter lock ----------------------------------------------------------


def test_depth_is_checked_by_inverse_only(pool, x):
    deep = x
    for _ in range(2100):
        deep = tessaryn.sin(deep)
    m = Matrix([[deep, 1], [0, 1]])
    with pytest.raises(tessaryn.DepthLimitError):
        m.inverse()
    assert m.det() is not None


def test_powers_are_admitted_and_polled(pool, x, y):
    with pytest.raises(tessaryn.BudgetExceededError) as info:
        Matrix([[x]]) ** 10 ** 12
    assert info.value.code == "E-BUDGET-006"
    with pytest.raises(tessaryn.BudgetExceededError):
        Matrix([[x, 1], [0, y]]) ** 10 ** 12
    # A power the budget admits but the wall clock stops.
    tessaryn.push_budget(wall_ms=200)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as info:
            Matrix([[x, 1], [1, y]]) ** 10 ** 7
        assert info.value.code == "E-BUDGET-001"
    finally:
        tessaryn.pop_budget()
    # The 1x1 power is the product of n copies, built by squaring.
    assert str(Matrix([[x * y]]) ** 4) == "[[(x * x * x * x * y * y * y * y)]]"


@pytest.mark.serial
def test_long_work_releases_the_interpreter_lock(pool, x, y):
    ticks = []
    codes = []
    done = threading.Event()

    def work():
        tessaryn.push_budget(wall_ms=700)
        try:
            Matrix([[x, 1], [1, y]]) ** 10 ** 6
            codes.append(None)
        except tessaryn.BudgetExceededError as e:
            codes.append(e.code)
        finally:
            tessaryn.pop_budget()
            done.set()

    t = threading.Thread(target=work)
    t.start()
    while not done.is_set():
        ticks.append(1)
        done.wait(0.01)
    t.join()
    assert codes in ([None], ["E-BUDGET-001"])
    # This thread kept running Python code while the power was computed.
    assert len(ticks) > 10


def test_big_determinants_stop_on_the_budget(pool):
    g = [[pool.symbol(f"g{r}_{c}") for c in range(16)] for r in range(16)]
    tessaryn.push_budget(wall_ms=300)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as info:
            Matrix(g).det()
        assert info.value.code == "E-BUDGET-001"
    finally:
        tessaryn.pop_budget()


def test_big_integer_determinants_stop_on_the_budget(pool):
    # 120 rows of 100-bit entries: the p-adic determinant lifts for some 420
    # steps and polls at each, so a step limit well below that stops it, and
    # so does a wall limit of a few milliseconds.
    rng = random.Random(8)
    rows = [[rng.randrange(-(1 << 100), 1 << 100) for _ in range(120)] for _ in range(120)]
    rows[0][0] = pool.integer(rows[0][0])
    m = Matrix(rows)
    for limit, code in ((dict(max_steps=100), "E-BUDGET-002"), (dict(wall_ms=2), "E-BUDGET-001")):
        tessaryn.push_budget(**limit)
        try:
            with pytest.raises(tessaryn.BudgetExceededError) as info:
                m.det()
            assert info.value.code == code
        finally:
            tessaryn.pop_budget()
    # Without a frame the same matrix has its determinant, and the next call
    # is unaffected by the stopped ones.
    small = Matrix([[pool.integer(2), 1], [1, 1]])
    assert exact_value(small.det()) == 1
    assert exact_value(m.det()) != 0


@pytest.mark.serial
def test_generic_symbolic_inverses_are_refused_not_run_for_ever(pool):
    # A generic 10x10 matrix: its determinant alone has 10! terms. The
    # fraction-free elimination declines once its term operations pass its
    # allowance and the cofactor route refuses the size of the expansion, so
    # the call ends with the budget error within seconds, with no budget
    # frame at all.
    import time

    g = [[pool.symbol(f"h{r}_{c}") for c in range(10)] for r in range(10)]
    x, y = pool.symbol("x"), pool.symbol("y")
    Matrix([[x, 0], [0, y]]).inverse()
    before = tessaryn.matrix_inverse_side_conditions()
    assert len(before) == 1
    # The work is measured in the process's CPU time, which a busy machine
    # does not stretch (the wall time grows with the machine's load).
    start = time.process_time()
    with pytest.raises(tessaryn.BudgetExceededError) as info:
        Matrix(g).inverse()
    assert info.value.code == "E-BUDGET-006"
    assert time.process_time() - start < 60
    # The refusal leaves the previous inverse's hypothesis in place.
    assert tessaryn.matrix_inverse_side_conditions() == before
    # A wall clock stops the elimination between its rows.
    tessaryn.push_budget(wall_ms=200)
    start = time.process_time()
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as info:
            Matrix(g).inverse()
        assert info.value.code == "E-BUDGET-001"
    finally:
        tessaryn.pop_budget()
    assert time.process_time() - start < 3

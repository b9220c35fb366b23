"""Long number-field, lattice and word-parsing calls stop on the budget, and
calls that would exhaust memory are refused instead of aborting the process.

Each case runs in a child process with a hard time limit, so a call that
ignores its budget fails its own test instead of hanging the suite. In the
child the call runs three times: under a 200 ms wall limit, under a
100-step limit, and with the cancel flag set before the call. Each must
raise BudgetExceededError with the limit's code within a second; then a
smaller call of the same kind must give its exact answer, known in closed
form.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import json, random, sys, time
    import tessaryn as T

    def stops(run):
        out = {}
        for mode in ("wall", "steps", "cancel"):
            if mode == "wall":
                T.push_budget(wall_ms=200)
            elif mode == "steps":
                T.push_budget(max_steps=100)
            else:
                T.request_cancel()
            t0 = time.monotonic()
            try:
                run()
                code = "finished"
            except T.BudgetExceededError as e:
                code = e.code
            elapsed = time.monotonic() - t0
            if mode == "cancel":
                T.clear_cancel()
            else:
                T.pop_budget()
            out[mode] = [code, elapsed]
        return out

    SETUP
    result = stops(lambda: CALL)
    result["next"] = bool(CHECK)
    print(json.dumps(result))
""")

# The degree-300 field Q[x]/(x^300 + 2): N(a + 1) = f(-1) = 3, and below
# degree 300 the powers of a + 1 have binomial coordinates.
DEG300 = "F = T.NumberField([2] + [0] * 299 + [1]); a = F.generator(); one = F.one()"
NEXT_POWER = ("[c.numerator for c in ((a + one) ** 5).coefficients()[:7]] == [1, 5, 10, 10, 5, 1, 0] "
              "and ((a + one) ** 40).norm() == 3 ** 40")

CASES = {
    # Binary powering polls between its products.
    "number field power": (DEG300, "(a + one) ** 200000", NEXT_POWER),
    # The norm is a resultant taken prime by prime.
    "number field norm": (DEG300 + "; x = (a + one) ** 3000", "x.norm()", NEXT_POWER),
    # Factoring is one FLINT call; the discriminant after it goes prime by prime.
    "number field of degree 1024": (
        "random.seed(5); c = [random.randint(-9, 9) for _ in range(1024)] + [1]",
        "T.NumberField(c)",
        "T.NumberField([-2, 0, 0, 1]).polynomial_discriminant == -108 "
        "and T.NumberField([1, 1] + [0] * 1022 + [1]).polynomial_discriminant == 1024 ** 1024 - 1023 ** 1023"),
    "Lattice.zn(800)": ("", "T.Lattice.zn(800)", "T.Lattice.zn(30).determinant() == 1"),
    "Lattice.a_n(800)": ("", "T.Lattice.a_n(800)", "T.Lattice.a_n(6).determinant() == 7"),
    "Lattice.d_n(800)": ("", "T.Lattice.d_n(800)", "T.Lattice.d_n(6).determinant() == 4"),
    "Lattice.from_basis 200x200": (
        "random.seed(1); rows = [[random.randint(-10**6, 10**6) for _ in range(200)] for _ in range(200)]",
        "T.Lattice.from_basis(rows)",
        "T.Lattice.from_basis([[2, 1], [1, 3]]).determinant() == 25"),
    # Twelve rows of 200000-bit entries: a row of the exact check's
    # fraction-free data takes seconds (the whole check about 25 s), so the
    # check polls within its rows, charged by the size of the numbers.
    "Lattice.from_basis 12x12 of 200000 bits": (
        "random.seed(1); rows = [[random.getrandbits(200000) - 2 ** 199999 for _ in range(12)] for _ in range(12)]",
        "T.Lattice.from_basis(rows)",
        "T.Lattice.from_basis([[2, 1], [1, 3]]).determinant() == 25"),
    # A knapsack basis of 100 rows with 1000-bit entries (the lattice built
    # beforehand): LLL takes about 2 s in FLINT calls that cannot be
    # interrupted, kept short and polled between. A unimodular basis of Z^3
    # reduces to unit vectors.
    "Lattice.lll_reduced of a 100-row knapsack of 1000 bits": (
        "random.seed(7); L = T.Lattice.from_basis([[random.getrandbits(1000)] + [int(i == j) for j in range(100)] "
        "for i in range(100)])",
        "L.lll_reduced()",
        "T.Lattice.from_basis([[1, 0, 0], [4, 1, 0], [7, 3, 1]]).lll_reduced().gram_matrix() "
        "== [[1, 0, 0], [0, 1, 0], [0, 0, 1]]"),
    # 8 * 10^6 letters in 52 MB of text, near the cap of 10^7: linear
    # parsing takes well under a second (a quadratic one hours), so the wall
    # limit is met part-way through.
    "FpGroup.parse of 8 * 10^6 letters": (
        "G = T.FpGroup(['a', 'b'], []); text = 'a^1 * b^-1 * ' * 4_000_000 + 'a'",
        "G.parse(text)",
        "G.parse('ab' * 3 + 'b^-1').letters == [1, 2, 1, 2, 1]"),
}

CODES = {"wall": "E-BUDGET-001", "steps": "E-BUDGET-002", "cancel": "E-BUDGET-003"}


def run_child(code, timeout, env_extra=None):
    env = {**os.environ, **(env_extra or {})}
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout, env=env)


@pytest.mark.serial
@pytest.mark.parametrize("name", list(CASES))
def test_long_calls_stop_on_each_limit_and_the_next_call_is_exact(name):
    setup, call, check = CASES[name]
    code = CHILD.replace("SETUP", setup).replace("CALL", call).replace("CHECK", check)
    out = run_child(code, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    result = json.loads(out.stdout.strip().splitlines()[-1])
    for mode, code in CODES.items():
        got, elapsed = result[mode]
        assert got == code, (mode, got)
        assert elapsed < 1.0, (mode, elapsed)
    assert result["next"] is True


def test_word_parsing_is_linear():
    # A quadratic parser needs minutes for this; a linear one well under a second.
    code = textwrap.dedent("""
        import json, time, tessaryn as T
        G = T.FpGroup(['a', 'b'], [])
        t0 = time.monotonic()
        w = G.parse('a*b^-1*' * 300_000 + 'a')
        print(json.dumps([len(w.letters), w.letters[:4], time.monotonic() - t0]))
    """)
    out = run_child(code, timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    n, head, elapsed = json.loads(out.stdout)
    assert n == 600_001 and head == [1, -2, 1, -2]
    assert elapsed < 10.0


MEMORY_CHILD = textwrap.dedent("""
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (6_000_000_000, 6_000_000_000))
    import tessaryn as T
    try:
        CALL
        print("finished")
    except MemoryError:
        print("MemoryError")
    except T.BudgetExceededError as e:
        print(e.code)
""")


@pytest.mark.serial
@pytest.mark.parametrize("call", [
    "T.LinearCode.repetition(T.FiniteField(2), 10**9)",
    "T.Lattice.a_n(10**4)",
    "T.Lattice.d_n(10**4)",
    "T.Lattice.zn(10**4)",
])
def test_address_space_limit_is_a_refusal_never_an_abort(call):
    out = run_child(MEMORY_CHILD.replace("CALL", call), timeout=120)
    # A signal (the abort of an allocator) shows as a negative return code.
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    assert out.stdout.strip() in ("MemoryError", "E-BUDGET-004", "E-BUDGET-005", "E-BUDGET-006"), out.stdout


# A limit of 256 MiB above what the child maps after the import; each call
# asks FLINT itself for more than that where no admission check refuses
# first (a dense integer polynomial of degree 4 * 10^7 holds 320 MB of
# coefficients; the gcd and the factorisation of two of degree 1.2 * 10^7
# need several such arrays). FLINT's failed allocation is a MemoryError,
# never an abort, and the process computes exactly afterwards.
FLINT_MEMORY_CHILD = textwrap.dedent("""
    import json, resource
    import tessaryn as T
    mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (256 << 20), mapped + (256 << 20)))
    p = T.ExprPool()
    x = p.symbol("x")
    try:
        CALL
        got = "finished"
    except MemoryError:
        got = "MemoryError"
    except T.BudgetExceededError as e:
        got = e.code
    g = T.UniPoly.from_symbolic(x ** 6 - 1, x).gcd(T.UniPoly.from_symbolic(x ** 4 - 1, x))
    print(json.dumps([got, [int(c) for c in g.coefficients()]]))
""")


@pytest.mark.serial
@pytest.mark.parametrize("call", [
    "T.UniPoly.from_symbolic(x ** 40000000 + 1, x)",
    "T.UniPoly.from_symbolic(x ** 12000000 + 1, x).gcd(T.UniPoly.from_symbolic(x ** 12000001 + x, x))",
    "T.UniPoly.from_symbolic(x ** 12000000 + 1, x).factor_z()",
])
def test_a_failed_flint_allocation_is_a_memory_error_never_an_abort(call):
    out = run_child(FLINT_MEMORY_CHILD.replace("CALL", call), timeout=120)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    got, gcd = json.loads(out.stdout.strip().splitlines()[-1])
    assert got in ("MemoryError", "E-BUDGET-004", "E-BUDGET-005", "E-BUDGET-006"), got
    assert gcd == [-1, 0, 1]  # x^2 - 1

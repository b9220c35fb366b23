"""compile_expr, CompiledFn and CompileCache from Python.

Values of both tiers are compared with eval_expr (bit for bit for the
interpreter, within one ulp for native code) on random expressions and at
special values; batch calls on many threads are compared with serial ones.
"""
import math
import random
import struct
import threading

import pytest

import tessaryn as T

NATIVE = T.jit_is_available()


def bits(v):
    return struct.unpack("<q", struct.pack("<d", v))[0]


def same(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return bits(a) == bits(b)


def within_ulp(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b or math.nextafter(a, b) == b


def reference(expr, bindings):
    try:
        return T.eval_expr(expr, bindings)
    except T.DomainError:
        return None  # non-finite: compared by finiteness only
    except ValueError:
        return math.nan


FUNCS = ["sin", "cos", "exp", "log", "sqrt", "tanh", "atan", "abs", "floor", "cosh"]


def random_expr(rng, pool, xs, depth):
    if depth == 0 or rng.random() < 0.15:
        r = rng.random()
        if r < 0.7:
            return rng.choice(xs)
        return pool.integer(rng.randint(-3, 4)) if r < 0.85 else pool.rational(rng.randint(-3, 3), 4)
    k = rng.random()
    a = random_expr(rng, pool, xs, depth - 1)
    if k < 0.3:
        return a + random_expr(rng, pool, xs, depth - 1)
    if k < 0.55:
        return a * random_expr(rng, pool, xs, depth - 1)
    if k < 0.7:
        return a ** rng.choice([-2, -1, 2, 3, 5])
    return pool.func(rng.choice(FUNCS), [a])


def chain(pool, x, nodes):
    """sin(sin(...(x))) with exactly `nodes` distinct nodes."""
    e = x
    for _ in range(nodes - 1):
        e = pool.func("sin", [e])
    return e


def test_arguments_and_refusals(pool, x, y):
    with pytest.raises(TypeError, match="inputs"):
        T.compile_expr(x + 1, (x,))
    assert T.compile_expr(x + 1, [x])([2.0]) == 3.0
    with pytest.raises(OverflowError):
        T.compile_expr(x, [x], expected_evals=-1)
    with pytest.raises(TypeError, match="expected_evals"):
        T.compile_expr(x, [x], expected_evals="many")
    with pytest.raises(T.PoolError, match="compile_expr\\(\\): an input belongs to a different ExprPool"):
        T.compile_expr(x, [T.ExprPool().symbol("x")])
    with pytest.raises(T.JitError) as e:
        T.compile_expr(x * y, [x])
    assert e.value.code == "E-JIT-005"
    assert "depends on symbol y that" in str(e.value)
    b, a = pool.symbol("b"), pool.symbol("a")
    xpos = pool.symbol("x", domain="positive")
    with pytest.raises(T.JitError, match=r"symbols a, b, x that .*\(x appears in the input list, but as a "
                                         r"different symbol: same name, different domain\)"):
        T.compile_expr(b + a + xpos, [x])
    # An unregistered function would be NaN everywhere: refused at compile time.
    with pytest.raises(T.JitError) as e:
        T.compile_expr(pool.func("no_such_fn", [x]) + x, [x], expected_evals=100)
    assert e.value.code == "E-JIT-001"


def test_inputs_are_read_in_order_until_the_first_that_fails(pool, x, y):
    other = T.ExprPool().symbol("x")
    not_expr = "'int' object cannot be converted to 'Expr'"
    calls = [
        ("compile_expr", lambda inputs: T.compile_expr(x + y, inputs)),
        ("CompileCache.compile", lambda inputs: T.CompileCache().compile(x + y, inputs)),
        ("CompileCache.contains", lambda inputs: T.CompileCache().contains(x + y, inputs)),
    ]
    cases = [
        # (inputs, the error of the first element that fails)
        ([other], T.PoolError),
        ([x, other], T.PoolError),
        ([x, y, other, 3], T.PoolError),   # the pool error comes first; 3 is never read
        ([x, 3, other], TypeError),
        ([3, other], TypeError),
    ]
    for name, call in calls:
        for inputs, exc in cases:
            with pytest.raises(exc) as info:
                call(inputs)
            want = (f"[E-POOL-001] {name}(): an input belongs to a different ExprPool than the expression"
                    if exc is T.PoolError else not_expr)
            assert str(info.value) == want, (name, inputs)
    assert T.compile_expr(x + y, [y, x])([1.0, 10.0]) == 11.0   # inputs bind in list order
    cache = T.CompileCache()
    assert not cache.contains(x + y, [x, y])
    assert cache.compile(x + y, [x, y])([1.0, 10.0]) == 11.0
    assert cache.contains(x + y, [x, y]) and not cache.contains(x + y, [y, x])


def test_tiers(pool, x):
    native = "orc" if NATIVE else "interpreter"
    assert T.compile_expr(chain(pool, x, 64), [x]).tier == "interpreter"
    assert T.compile_expr(chain(pool, x, 65), [x]).tier == native
    assert T.compile_expr(x + 1, [x], expected_evals=16).tier == "interpreter"
    assert T.compile_expr(x + 1, [x], expected_evals=17).tier == native
    f = T.compile_expr(x + 1, [x])
    assert repr(f) == "<CompiledFn n_inputs=1 tier=interpreter>"
    assert f.n_inputs == 1 and f._batch_tier is None
    # A small batch keeps the slot empty; the first batch of 4096 points settles it.
    f.call_batch_raw([1.0] * 10, 1, 10)
    assert f._batch_tier is None
    out = f.call_batch_raw([float(i) for i in range(4096)], 1, 4096)
    assert out == [i + 1.0 for i in range(4096)]
    assert f._batch_tier == native
    g = T.compile_expr(x + 1, [x], expected_evals=17)
    g.call_batch_raw([0.0] * 5000, 1, 5000)
    assert g._batch_tier == (None if NATIVE else "interpreter")


def test_call_errors(pool, x, y):
    f = T.compile_expr(x * y, [x, y])
    with pytest.raises(TypeError, match="CompiledFn takes one argument: the 2 input value\\(s\\).* got 2 positional"):
        f(1.0, 2.0)
    with pytest.raises(TypeError, match="as a single sequence, e.g. f\\(\\[1.0, 2.0\\]\\); got str"):
        f("12")
    with pytest.raises(TypeError, match="got list"):
        f([1.0, "a"])
    with pytest.raises(ValueError, match="expected 2 inputs, got 3"):
        f([1.0, 2.0, 3.0])
    with pytest.raises(ValueError, match=r"inputs_flat length 3 != n_vars\(2\) \* n_points\(2\)"):
        f.call_batch_raw([1.0, 2.0, 3.0], 2, 2)
    with pytest.raises(ValueError, match="expected 2 variables, got 1"):
        f.call_batch_raw([1.0, 2.0], 1, 2)
    with pytest.raises(ValueError, match="inputs_flat length"):
        f.call_batch_raw_par([1.0], 2 ** 63, 2)
    assert f((3.0, 4.0)) == 12.0


@pytest.mark.parametrize("expected_evals", [None, 1000])
def test_values_against_eval_expr(pool, x, y, expected_evals):
    rng = random.Random(1215 + (expected_evals or 0))
    special = [0.0, -0.0, 1.0, -1.0, 0.5, 1e-310, 1e300, -2.5]
    checked = 0
    for _ in range(80):
        e = random_expr(rng, pool, [x, y], 6)
        f = T.compile_expr(e, [x, y], expected_evals=expected_evals)
        for k in range(10):
            a = rng.uniform(-3, 3) if k < 5 else rng.choice(special)
            b = rng.uniform(-3, 3) if k < 5 else rng.choice(special)
            got = f([a, b])
            want = reference(e, {x: a, y: b})
            if want is None:
                assert not math.isfinite(got)
                continue
            checked += 1
            if f.tier == "interpreter":
                assert same(got, want), (str(e), a, b, got, want)
            else:
                assert within_ulp(got, want), (str(e), a, b, got, want)
    assert checked > 400


@pytest.mark.skipif(not NATIVE, reason="no native code generator on this machine")
def test_large_expressions_split_into_pieces_keep_their_values(pool, x, y):
    # Large native entries are emitted depth first, and past a few thousand
    # operations as a chain of functions that hand values on through slots
    # (the 600-term sum below is three); sub-expressions shared between
    # far-apart terms stay live across many others. Each value is the tree evaluator's to
    # the last bit or one unit (as for small native functions), and near an
    # mpmath reference.
    import mpmath
    rng = random.Random(77)
    for _ in range(3):
        shared = [random_expr(rng, pool, [x, y], 4) for _ in range(40)]
        terms = [rng.choice(shared) * rng.choice(shared) + pool.func(rng.choice(["sin", "atan"]), [rng.choice(shared)])
                 for _ in range(300)]
        e = pool.add(terms)
        f = T.compile_expr(e, [x, y])
        assert f.tier == "orc"
        for _ in range(5):
            a, b = rng.uniform(-2, 2), rng.uniform(-2, 2)
            got, want = f([a, b]), reference(e, {x: a, y: b})
            if want is None or math.isnan(want):
                assert not math.isfinite(got) or math.isnan(want)
                continue
            assert within_ulp(got, want), (a, b, got, want)
    # The sum of sin(i x) exp(y / (i + 1)) over 600 terms, against mpmath.
    n = 600
    e = pool.add([T.sin(pool.integer(i) * x) * T.exp(y / (pool.integer(i) + 1)) for i in range(1, n + 1)])
    f = T.compile_expr(e, [x, y])
    assert f.tier == "orc"
    with mpmath.workdps(30):
        ref = mpmath.fsum(mpmath.sin(i * mpmath.mpf(0.3)) * mpmath.exp(mpmath.mpf(0.7) / (i + 1)) for i in range(1, n + 1))
    assert abs(f([0.3, 0.7]) - float(ref)) < 1e-11 * n
    assert same(f([0.3, 0.7]), T.eval_expr(e, {x: 0.3, y: 0.7}))


def rational_sum(pool, x, y, terms, rng):
    """A sum of products of powers of linear factors over quadratics, every
    third term times a function of a linear argument; the quadratics and the
    products x*k and y*k are shared by terms far apart."""
    I = pool.integer
    quadratics = [x * x + I(a) * x * y + I(2) * y * y + I(c) for a in (-1, 0, 1) for c in range(1, 11)]

    def linear():
        return I(rng.randint(-3, 3) or 1) * x + I(rng.randint(-3, 3)) * y + I(rng.randint(-6, 6))

    out = []
    for k in range(terms):
        t = I(rng.randint(-9, 9) or 1) * linear() ** rng.randint(1, 5)
        if rng.random() < 0.6:
            t = t * linear() ** rng.choice([-1, 2, 3])
        t = t / rng.choice(quadratics)
        if k % 3 == 0:
            arg = I(rng.randint(-2, 2) or 1) * x + I(rng.randint(-2, 2)) * y + I(rng.randint(11, 16))
            t = t * pool.func(["sin", "exp", "sqrt", "log", "atan", "abs", "floor"][(k // 3) % 7], [arg])
        out.append(t)
    return pool.add(out)


@pytest.mark.skipif(not NATIVE, reason="no native code generator on this machine")
def test_a_long_native_sum_is_its_native_terms_added_in_order(pool, x, y):
    # A sum is its terms added one by one onto 0.0, in argument order, each
    # term by the same operations as when it is compiled alone: however the
    # long sum's code is laid out (one function or several, the order of the
    # terms' computations), its values are those of the fold, bit for bit.
    # The functions' arguments are positive on the sample box.
    rng = random.Random(1160)
    e = rational_sum(pool, x, y, 700, rng)
    kind, terms = e.node()
    assert kind == "add" and len(terms) >= 600
    f = T.compile_expr(e, [x, y], expected_evals=10 ** 6)
    assert f.tier == "orc"
    n = 64
    xs = [rng.uniform(-3, 3) for _ in range(n - 4)] + [0.0, -0.0, 1.0, 2.0]
    ys = [rng.uniform(-2, 2) for _ in range(n - 4)] + [0.0, 0.0, -1.0, 0.5]
    got = f.call_batch_raw(xs + ys, 2, n)
    want = [0.0] * n
    for t in terms:
        g = T.compile_expr(t, [x, y], expected_evals=1000)
        assert g.tier == "orc"
        for i, v in enumerate(g.call_batch_raw(xs + ys, 2, n)):
            want[i] = want[i] + v
    assert all(same(a, b) for a, b in zip(got, want)), [(i, a, b) for i, (a, b) in enumerate(zip(got, want))
                                                         if not same(a, b)][:5]
    # The single-point entry runs the same code.
    assert all(same(f([xs[i], ys[i]]), got[i]) for i in range(0, n, 7))
    assert sum(math.isfinite(v) for v in got) > n - 8


@pytest.mark.skipif(not NATIVE, reason="no native code generator on this machine")
def test_values_crossing_many_pieces_keep_their_bits(pool, x, y):
    # 2000 products sin(x + i) sin(x + j) whose factors are each read by two
    # terms m/2 apart: hundreds of values are waiting to be read again at any
    # moment, so the native entry is several functions with hundreds of values
    # handed on through slots. A sum adds its terms in order onto 0.0, a
    # product multiplies onto 1.0, and native code calls the C library's sin,
    # which Python's math.sin calls too: the fold in Python is the value, bit
    # for bit.
    m = 1000
    v = [T.sin(x + pool.integer(i)) for i in range(2 * m)]
    pairs = {}
    terms = []
    for k in range(2 * m):
        t = v[k] * v[(k + m // 2) % (2 * m)]
        pairs[str(t)] = (k, (k + m // 2) % (2 * m))
        terms.append(t)
    e = pool.add(terms)
    kind, args = e.node()
    assert kind == "add" and len(args) == 2 * m
    f = T.compile_expr(e, [x, y])
    assert f.tier == "orc"
    rng = random.Random(5)
    points = [rng.uniform(-4, 4) for _ in range(12)] + [0.0, -0.0, 1e-300, 123.25]
    got = f.call_batch_raw(points + [0.0] * len(points), 2, len(points))
    for a, value in zip(points, got):
        want = 0.0
        for t in args:
            i, j = pairs[str(t)]
            want = want + math.sin(a + i) * math.sin(a + j)
        assert same(value, want), (a, value, want)

@pytest.mark.skipif(not NATIVE, reason="no native code generator on this machine")
@pytest.mark.parametrize("name, ref", [("sqrt", math.sqrt), ("abs", math.fabs), ("floor", math.floor),
                                       ("ceil", math.ceil)])
def test_exact_functions_in_native_code(pool, x, name, ref):
    # Native code computes these as instructions: the IEEE results, bit for
    # bit, with the signs of zero and the special values.
    f = T.compile_expr(pool.func(name, [x]), [x], expected_evals=1000)
    assert f.tier == "orc"
    values = [0.0, -0.0, 0.5, -0.5, 2.5, -2.5, 1e-310, -1e-310, 2.0 ** 52 + 0.5, 1e300, 6.25, -7.0,
              math.inf, -math.inf, math.nan]
    for v in values:
        try:
            want = float(ref(v))
            if want == 0.0 and name in ("floor", "ceil"):  # math.floor and math.ceil give ints: the IEEE zero has the argument's sign
                want = math.copysign(0.0, v)
        except (ValueError, OverflowError):  # sqrt of a negative; floor/ceil of inf or NaN
            want = math.nan if name == "sqrt" or math.isnan(v) else v
        assert same(f([v]), want), (name, v, f([v]), want)

# Native code calls the C library's functions by address: each name must
# reach its own function (Python's math module calls the same library).
LIBRARY_FUNCTIONS = [("sin", math.sin), ("cos", math.cos), ("tan", math.tan), ("exp", math.exp),
                     ("log", math.log), ("sinh", math.sinh), ("cosh", math.cosh), ("tanh", math.tanh),
                     ("asin", math.asin), ("acos", math.acos), ("atan", math.atan), ("asinh", math.asinh),
                     ("acosh", math.acosh)]


@pytest.mark.skipif(not NATIVE, reason="no native code generator on this machine")
def test_each_function_name_calls_its_own_library_function(pool, x, y):
    for name, ref in LIBRARY_FUNCTIONS:
        f = T.compile_expr(pool.func(name, [x]), [x], expected_evals=1000)
        assert f.tier == "orc"
        for v in (-0.9, -0.3, 0.2, 0.7, 1.5, 2.5):
            try:
                want = ref(v)
            except ValueError:  # outside the domain: NaN
                want = math.nan
            assert within_ulp(f([v]), want), (name, v, f([v]), want)
    g = T.compile_expr(x ** y, [x, y], expected_evals=1000)
    for a, b in ((2.0, 0.5), (3.0, -1.5), (0.7, 2.25), (-2.0, 3.0), (-2.0, 0.5)):
        want = math.nan if a < 0 and b != int(b) else a ** b
        assert within_ulp(g([a, b]), want), (a, b)


@pytest.mark.skipif(not NATIVE, reason="no native code generator on this machine")
def test_atanh_next_to_its_poles_in_every_tier(pool, x):
    # Native code calls a function of its own for atanh: next to -1 and 1,
    # where 1 - |x| holds the last digits, single and batch calls must give
    # the interpreter's value and agree with mpmath.
    mpmath = pytest.importorskip("mpmath")
    e = T.atanh(x)
    interp = T.compile_expr(e, [x], expected_evals=1)
    native = T.compile_expr(e, [x], expected_evals=1000)
    assert (interp.tier, native.tier) == ("interpreter", "orc")
    points = [s * v for s in (1.0, -1.0) for v in
              [1.0 - 2.0 ** -k for k in (1, 8, 27, 40, 52, 53)] + [0.99999999, 0.3, 1e-9, 3e-200]]
    batch = native.call_batch_raw(points, 1, len(points))
    with mpmath.workprec(200):
        for v, b in zip(points, batch):
            want = float(mpmath.atanh(mpmath.mpf(v)))
            got = native([v])
            assert same(got, interp([v])) and same(b, got), (v, got, b, interp([v]))
            assert abs(got - want) <= 1e-12 * abs(want), (v, got, want)


def test_repeated_input_takes_later_position(pool, x, y):
    for evals in (None, 100):
        f = T.compile_expr(x - y, [x, y, x], expected_evals=evals)
        assert f([1.0, 2.0, 10.0]) == 8.0


def test_batches_on_many_threads_equal_serial_and_single(pool, x, y):
    rng = random.Random(3)
    for evals in (None, 100):
        e = random_expr(rng, pool, [x, y], 7) + pool.func("sin", [x * y])
        f = T.compile_expr(e, [x, y], expected_evals=evals)
        # 300001 points: blocks of 2048 (serial) and of 131072 (parallel)
        # with a short last one.
        for n in (1, 2049, 20000, 300001):
            xs = [rng.uniform(-2, 2) for _ in range(n)]
            ys = [rng.uniform(-2, 2) for _ in range(n)]
            serial = f.call_batch_raw(xs + ys, 2, n)
            parallel = f.call_batch_raw_par(xs + ys, 2, n)
            assert all(same(a, b) for a, b in zip(serial, parallel))
            for i in range(0, n, max(1, n // 50)):
                assert same(serial[i], f([xs[i], ys[i]]))
    # Several Python threads each running parallel batches of their own function.
    results = {}

    def work(k):
        g = T.compile_expr(x * k + pool.func("cos", [y]), [x, y], expected_evals=100)
        n = 10000
        flat = [i / n for i in range(n)] + [1.0] * n
        results[k] = (g.call_batch_raw_par(flat, 2, n), g.call_batch_raw(flat, 2, n))
    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, (par, ser) in results.items():
        assert par == ser


def test_piecewise_compiles_to_a_tree_function(pool, x):
    pw = T.piecewise([(pool.lt(x, pool.integer(0)), -x)], x)
    f = T.compile_expr(pw, [x], expected_evals=100)
    assert f.tier == "interpreter"
    assert f([-2.0]) == 2.0 and f([3.0]) == 3.0 and math.isnan(f([math.nan]))
    assert f.call_batch_raw_par([-1.0, 2.0, -3.0], 1, 3) == [1.0, 2.0, 3.0]


def test_compile_cache(pool, x, y):
    c = T.CompileCache()
    assert c.is_empty and c.len == 0 and c.stats()["hit_rate"] == 0.0
    f1 = c.compile(x + y, [x, y])
    f2 = c.compile(x + y, [x, y])
    assert f1 is not f2 and f1([1.0, 2.0]) == f2([1.0, 2.0]) == 3.0
    assert c.stats() == {"len": 1.0, "compiles": 1.0, "hits": 1.0, "hit_rate": 0.5}
    assert repr(c) == "<CompileCache len=1 hits=1 compiles=1>"
    assert c.contains(x + y, [x, y]) and not c.contains(x + y, [y, x])
    c.compile(x + y, [y, x])
    c.compile(pool.integer(3), [])
    assert c.contains(pool.integer(3), []) and c.len == 3
    with pytest.raises(T.JitError):
        c.compile(x * y, [x])
    assert c.stats()["compiles"] == 4.0 and c.len == 3
    other = T.ExprPool()
    ox = other.symbol("x")
    with pytest.raises(T.PoolError, match="this cache holds functions compiled from a different ExprPool"):
        c.compile(ox + 1, [ox])
    assert not c.contains(ox + 1, [ox])
    c.clear()
    assert c.is_empty and not c.contains(pool.integer(3), [])
    assert c.stats()["hits"] == 1.0
    assert f1([2.0, 2.0]) == 4.0
    assert c.compile(ox + 1, [ox])([1.0]) == 2.0  # clear() forgot the pool


def test_compile_cache_stops_on_a_cancel_from_another_thread(pool, x, y):
    # A compile of seconds releases the interpreter lock, so another thread
    # can cancel it; the cache then compiles as before.
    e = pool.add([T.sin(i * x) * T.exp(y / (i + 1)) for i in range(1, 1500)])
    c = T.CompileCache()
    canceller = threading.Timer(0.05, T.request_cancel)
    canceller.start()
    try:
        with pytest.raises(T.BudgetExceededError) as err:
            c.compile(e, [x, y])
    finally:
        canceller.join()
        T.clear_cancel()
    assert err.value.code == "E-BUDGET-003"
    assert not c.contains(e, [x, y])
    assert c.compile(x * y + 1, [x, y])([2.0, 3.0]) == 7.0


def test_compile_cache_is_bounded(pool, x):
    c = T.CompileCache()
    cap = c.max_entries
    assert cap == 4096
    fs = [c.compile(x + k, [x]) for k in range(cap + 2)]
    assert c.len == cap
    # The two least recently used entries went; a hit refreshes an entry.
    assert not c.contains(x + 0, [x]) and not c.contains(x + 1, [x]) and c.contains(x + 2, [x])
    c.compile(x + 2, [x])
    c.compile(x + (cap + 2), [x])
    assert c.contains(x + 2, [x]) and not c.contains(x + 3, [x]) and c.len == cap
    assert fs[0]([1.0]) == 1.0 and fs[-1]([1.0]) == cap + 2.0


def test_objects_are_tied_to_their_thread(pool, x):
    f = T.compile_expr(x + 1, [x])
    c = T.CompileCache()
    errors = []

    def use():
        for op in (lambda: f([1.0]), lambda: c.stats()):
            try:
                op()
                errors.append(None)
            except BaseException as e:  # the binding layer's internal failure
                errors.append(type(e).__name__)
    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert len(errors) == 2 and all(e is not None for e in errors)


def test_build_features(pool):
    feats = T._build_features()
    assert set(feats) == {"egraph", "groebner", "jit", "orc", "llvm_jit", "orc_jit", "parallel", "cuda",
                          "arb_backend", "riemann_theta"}
    assert feats["jit"] is False and feats["orc"] is True and feats["orc_jit"] is True
    assert T.jit_is_available() is True or not NATIVE

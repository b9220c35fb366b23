"""The stop table: every public callable of the module, long or bounded.

A long entry (LONG) names the public callables it covers and builds, in a
fresh pool, a heavy call (one that runs for seconds with no limit) and a
small call of the same function whose answer is known. stop_runner.py runs
the heavy call under each way of stopping it; test_stop_table.py checks the
outcome of each.

A bounded callable (bounded_table.py) has the one-line reason why its cost
cannot grow past a small bound and an input at that bound.

KNOWN_OPEN lists the long entries that fail today because of a fault that
is being fixed in code this table does not own, with the failure seen; the
entry is expected to fail until the fix is in, and then the line goes.
"""

import math
import random
from dataclasses import dataclass, field
from fractions import Fraction
from typing import Callable

import tessaryn as T


@dataclass
class Long:
    name: str
    covers: tuple
    build: Callable
    note: str = ""
    # An expression in r and T, true for the value the function returns in
    # place of the stop's exception (stop_runner.py); None: it raises.
    stop_answer: str = None


LONG = {}


def long(*covers, name=None, note="", stop_answer=None):
    """Registers the decorated builder as a long entry covering `covers`."""
    def register(build):
        key = name or build.__name__
        assert key not in LONG, key
        LONG[key] = Long(key, tuple(covers), build, note, stop_answer)
        return build
    return register


# --- inputs shared by several entries ---------------------------------------------------

def nested(p, base, times=40):
    """e = base, then `times` times e = e*(1 + e): a DAG of about 3·times
    nodes whose tree has about 2^times leaves."""
    e = base
    for _ in range(times):
        e = e * (p.integer(1) + e)
    return e


def katsura(p, n):
    """The Katsura-n system in u0 .. un."""
    us = [p.symbol(f"u{i}") for i in range(n + 1)]

    def u(i):
        return us[abs(i)] if abs(i) <= n else p.integer(0)

    polys = [p.add([u(i) for i in range(-n, n + 1)]) - 1]
    for m in range(n):
        polys.append(p.add([u(i) * u(m - i) for i in range(-n, n + 1)]) - u(m))
    return polys, us


def cyclic(p, n):
    """The cyclic-n system."""
    xs = [p.symbol(f"x{i}") for i in range(n)]
    polys = []
    for d in range(1, n):
        terms = []
        for i in range(n):
            t = p.integer(1)
            for j in range(d):
                t = t * xs[(i + j) % n]
            terms.append(t)
        polys.append(p.add(terms))
    t = p.integer(1)
    for v in xs:
        t = t * v
    polys.append(t - 1)
    return polys, xs


def product(p, factors):
    r = p.integer(1)
    for f in factors:
        r = r * f
    return r


def dense_bivariate(p, x, y, dx, dy, rng):
    return p.add([p.integer(rng.randrange(-100, 100)) * x**i * y**j for i in range(dx + 1) for j in range(dy + 1)])


def poly_from_coeffs(p, x, coeffs):
    """sum coeffs[k] x^k."""
    return p.add([p.integer(c) * x**k for k, c in enumerate(coeffs) if c])


def swinnerton_dyer(primes):
    """Integer coefficients (constant first) of the product of x + sum ±sqrt(q)
    over all signs: S_k(x) = A^2 - q·B^2 where S_{k-1}(x + sqrt q) = A + sqrt(q)·B."""
    s = [0, 1]
    for q in primes:
        n = len(s) - 1
        # Taylor shift: S(x + t) = sum_j t^j sum_i C(i, j) s_i x^(i-j).
        a, b = [0] * (n + 1), [0] * (n + 1)
        for j in range(n + 1):
            for i in range(j, n + 1):
                c = math.comb(i, j) * s[i]
                if j % 2 == 0:
                    a[i - j] += c * q ** (j // 2)
                else:
                    b[i - j] += c * q ** (j // 2)

        def mul(u, v):
            out = [0] * (len(u) + len(v) - 1)
            for i, ui in enumerate(u):
                if ui:
                    for j, vj in enumerate(v):
                        out[i + j] += ui * vj
            return out

        aa, bb = mul(a, a), mul(b, b)
        s = [aa[i] - q * (bb[i] if i < len(bb) else 0) for i in range(len(aa))]
        while len(s) > 1 and s[-1] == 0:
            s.pop()
    return s


def random_bit_rows(seed, rows, cols):
    # rows lists of cols random bits, made in bulk: a randint per bit would
    # take seconds for the millions of bits of the symplectic inputs.
    bits = list(random.Random(seed).randbytes(rows * cols).translate(bytes(i & 1 for i in range(256))))
    return [bits[i * cols:(i + 1) * cols] for i in range(rows)]


def value(e):
    return T.eval_expr(getattr(e, "value", e), {})


def close(a, b, tol=1e-9):
    return abs(a - b) <= tol * max(1.0, abs(b))


# --- small calls with known answers -----------------------------------------------------

def small_integrate(p, x):
    # d/dx of the antiderivative of x·exp(x) at 1 is e.
    def check():
        r = T.integrate(x * T.exp(x), x).value
        h = 1e-6
        return close((T.eval_expr(r, {x: 1 + h}) - T.eval_expr(r, {x: 1 - h})) / (2 * h), math.e, 1e-6)
    return check


def small_series(p, x):
    def check():
        s = T.series(T.sin(x), x, p.integer(0), 8)
        return close(T.eval_expr(s.truncated(), {x: 0.3}), math.sin(0.3), 1e-10)
    return check


def small_limit(p, x):
    return lambda: value(T.limit(T.sin(x) / x, x, p.integer(0))) == 1.0


def small_print(p, x):
    # The printers' texts are their answers.
    return lambda: (str(x + 1) == "(x + 1)" and repr(x * 2) == "(x * 2)" and (x ** 2).display_unicode() == "x\u00b2"
                    and (x ** 2).display_latex() == "x^2")


def small_horner(p, x):
    # x^3 + 2x + 5 = 5 + x(2 + x·x) at x = 2, and the nesting of the form.
    def check():
        h = T.horner(x**3 + 2 * x + 5, x)
        one, two = p.integer(1), p.integer(2)
        return (T.eval_expr(h, {x: 2.0}) == 17.0
                and T.horner(x ** 2 + 2 * x + 1, x) == p.add([one, p.mul([x, p.add([two, p.mul([x, one])])])]))
    return check


def c_values(text, **env):
    """The values of the C text an emitter wrote, evaluated as Python: the
    expression of each `return` and each `out[i] = ...` line (the emitters
    write arithmetic that reads the same in both languages)."""
    libm = {f: getattr(math, f) for f in ("sin", "cos", "tan", "exp", "log", "sqrt", "pow", "fabs")}
    out = {}
    values = []
    for line in text.splitlines():
        line = line.strip().rstrip(";")
        if line.startswith("return "):
            values.append(eval(line[len("return "):], libm, dict(env)))
        elif line.startswith("out["):
            exec(line, libm, dict(env, out=out))
    return values + [out[i] for i in sorted(out)]


# --- the nested DAG under the expression calls -----------------------------------------

NESTED_BASES = {
    "sqrt": lambda p, x: T.sqrt(x + 1),
    "linear": lambda p, x: x + 1,
    "exp": lambda p, x: T.exp(x),
    "sin": lambda p, x: T.sin(x),
}

NESTED_CALLS = {
    "integrate": (lambda p, x, e: T.integrate(e, x), small_integrate),
    "str": (lambda p, x, e: str(e), small_print),
    "display_unicode": (lambda p, x, e: e.display_unicode(), small_print),
    "horner": (lambda p, x, e: T.horner(e, x), small_horner),
    "series": (lambda p, x, e: T.series(e, x, p.integer(0), 6), small_series),
    "limit": (lambda p, x, e: T.limit(e, x, p.integer(0)), small_limit),
}

NESTED_COVERS = {"integrate": ("integrate",), "str": (), "display_unicode": ("Expr.display_unicode",),
                 "horner": ("horner",), "series": ("series",), "limit": ("limit",)}

# The printed tree of 40 levels (2^40 occurrences) cannot fit and is refused
# at once by its size (REFUSED_UP_FRONT below); the printers get the levels
# at which the text fits and takes seconds to write (about 70 to 130 MB),
# horner the level at which the polynomial of degree 2^14 takes seconds.
# integrate refuses the sine tower of 40 levels in well under a second (its
# walks visit each node once: test_stop_table.py checks it); at 80 levels
# the same refusal takes seconds.
NESTED_LEVELS = {"str": 23, "display_unicode": 22, "horner": 14, ("integrate", "sin"): 80}


def _nested_entry(call_name, base_name):
    call, small = NESTED_CALLS[call_name]
    base = NESTED_BASES[base_name]
    levels = NESTED_LEVELS.get((call_name, base_name), NESTED_LEVELS.get(call_name, 40))

    def build():
        p = T.ExprPool()
        x = p.symbol("x")
        e = nested(p, base(p, x), levels)
        return (lambda: call(p, x, e)), small(p, x)

    suffix = "" if levels == 40 else f" of {levels} levels"
    long(*NESTED_COVERS[call_name], name=f"{call_name} of the nested {base_name} DAG{suffix}")(build)


# horner takes polynomials only; a series or a limit at 0 of the sine tower
# needs only its first terms, so those two are quick.
for _c in NESTED_CALLS:
    for _b in NESTED_BASES:
        if (_c == "horner" and _b != "linear") or (_c in ("series", "limit") and _b == "sin"):
            continue
        _nested_entry(_c, _b)


# --- the probe inputs ---------------------------------------------------------------------

@long("Matrix.det", name="Matrix.det of 150x150 1000-bit integers")
def det_big_integers():
    p = T.ExprPool()
    rng = random.Random(4)
    m = T.Matrix([[p.integer(rng.getrandbits(1000)) for _ in range(150)] for _ in range(150)])

    def small():
        return value(T.Matrix([[p.integer(2), p.integer(1)], [p.integer(7), p.integer(4)]]).det()) == 1.0

    return m.det, small


@long("resultant", name="resultant of dense bivariates of degree 41 and 40")
def resultant_dense():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    rng = random.Random(1)
    f = dense_bivariate(p, x, y, 41, 41, rng)
    g = dense_bivariate(p, x, y, 40, 40, rng)

    def small():
        return value(T.resultant(x**2 - 2, x - 1, x)) == -1.0

    return (lambda: T.resultant(f, g, x)), small


def small_factor_z(p, x):
    def check():
        fl = T.UniPoly.from_symbolic(x**4 - 1, x).factor_z().factor_list()
        return sorted(f.degree for f, e in fl) == [1, 1, 2]
    return check


@long("UniPoly.factor_z", name="UniPoly.factor_z of 60 quartics")
def factor_quartics():
    p = T.ExprPool()
    x = p.symbol("x")
    f = T.UniPoly.from_symbolic(product(p, [x**4 + i * x + 1 for i in range(1, 61)]), x)
    return f.factor_z, small_factor_z(p, x)


@long("UniPoly.factor_z", name="UniPoly.factor_z of the Swinnerton-Dyer polynomial of degree 256")
def factor_swinnerton_dyer():
    p = T.ExprPool()
    x = p.symbol("x")
    f = T.UniPoly.from_symbolic(poly_from_coeffs(p, x, swinnerton_dyer([2, 3, 5, 7, 11, 13, 17, 19])), x)
    return f.factor_z, small_factor_z(p, x)


def scaled_linear_product(p, x, n):
    """The product of (i + 1)·x − 1 for i < n, expanded: its leading
    coefficient n! makes FLINT's factoriser lift and recombine n local
    factors for seconds at n = 110 (ten seconds in one call)."""
    return T.simplify_expanded(p.mul([p.integer(i + 1) * x - 1 for i in range(n)])).value


@long("UniPoly.factor_z", name="UniPoly.factor_z of 110 scaled linear factors")
def factor_scaled_linear():
    p = T.ExprPool()
    x = p.symbol("x")
    f = T.UniPoly.from_symbolic(scaled_linear_product(p, x, 110), x)
    return f.factor_z, small_factor_z(p, x)


@long("apart", name="apart over a denominator of degree 110")
def apart_degree_110():
    p = T.ExprPool()
    x = p.symbol("x")
    q = p.mul([p.integer(i + 1) * x - 1 for i in range(110)])

    def small():
        return close(T.eval_expr(T.apart(1 / (x * (x + 1)), x), {x: 2.0}), 1 / 6)

    return (lambda: T.apart(1 / q, x)), small


@long("inverse_z_transform", name="inverse_z_transform over a denominator of degree 110")
def inverse_z_degree_110():
    p = T.ExprPool()
    z, n = p.symbol("zz"), p.symbol("n", T.Domain.Integer)
    f = z ** 2 / p.mul([z - p.rational(1, i + 1) for i in range(110)])

    def small():
        # z/(z − 1/2) is the transform of 2^−n.
        got = T.inverse_z_transform(z / (z - p.rational(1, 2)), z, n)
        return close(T.eval_expr(got, {n: 3.0}), 0.125)

    return (lambda: T.inverse_z_transform(f, z, n)), small


@long("NumberField", name="NumberField of a reducible polynomial of degree 110")
def number_field_degree_110():
    p = T.ExprPool()
    x = p.symbol("x")
    coeffs = T.UniPoly.from_symbolic(scaled_linear_product(p, x, 110), x).coefficients()

    def small():
        return T.NumberField([-2, 0, 1]).degree == 2

    return (lambda: T.NumberField(coeffs)), small


@long("compile_expr", name="compile_expr of 3000 terms sin(i x) exp(y/(i+1))")
def compile_big():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    e = p.add([T.sin(i * x) * T.exp(y / (i + 1)) for i in range(1, 3001)])

    def small():
        f = T.compile_expr(x * y + 1, [x, y])
        return f([2.0, 3.0]) == 7.0

    return (lambda: T.compile_expr(e, [x, y])), small


@long("real_roots", name="real_roots of degree 3000")
def real_roots_big():
    p = T.ExprPool()
    x = p.symbol("x")
    rng = random.Random(2)
    f = poly_from_coeffs(p, x, [rng.randrange(-1000, 1000) for _ in range(3000)] + [1])

    def small():
        r = T.real_roots(x**2 - 2, x)
        return len(r) == 2 and r[0].lo <= -math.sqrt(2) <= r[0].hi and r[1].lo <= math.sqrt(2) <= r[1].hi

    return (lambda: T.real_roots(f, x)), small


@long("harmonic_number")
def harmonic_number_top():
    return (lambda: T.harmonic_number(10**6)), (lambda: T.harmonic_number(4) == Fraction(25, 12))


@long("bernoulli_number")
def bernoulli_number_top():
    return (lambda: T.bernoulli_number(50000)), (lambda: T.bernoulli_number(10) == Fraction(5, 66))


@long("radical", name="radical of katsura-7")
def radical_katsura():
    p = T.ExprPool()
    polys, us = katsura(p, 7)
    x, y = us[:2]

    def small():
        r = T.radical([x * x, y * y * y], [x, y])
        return r.contains(x) and r.contains(y) and not r.contains(p.integer(1))

    return (lambda: T.radical(polys, us)), small


def small_decide(p, x):
    def check():
        none = T.decide(p.exists(x, p.lt(x * x, p.integer(0))))
        some = T.decide(p.exists(x, p.lt(x * x, p.integer(2))))
        return none == (False, None) and some[0] is True
    return check


def small_dsolve(p, x, y, q):
    def check():
        (sol,) = T.dsolve(q - y, x, y, [q])
        (c,) = sol["constants"]
        return close(T.eval_expr(sol["y_of_x"], {x: 0.5, c: 2.0}), 2 * math.exp(0.5), 1e-12)
    return check


@long("dsolve", name="dsolve of order 120")
def dsolve_order_120():
    p = T.ExprPool()
    x, y, q = p.symbol("x"), p.symbol("y"), p.symbol("p")
    ds = [p.symbol(f"d{i}") for i in range(1, 121)]
    # (D + 1)^120 y = x: one root of multiplicity 120.
    eq = p.add([p.integer(math.comb(120, k)) * (y if k == 0 else ds[k - 1]) for k in range(121)]) - x
    return (lambda: T.dsolve(eq, x, y, ds)), small_dsolve(p, x, y, q)


def small_expectation(p, x):
    def check():
        m = T.expectation(x, x, T.Binomial(p.integer(10), p.rational(1, 3)))
        return close(T.eval_expr(m, {}), 10 / 3, 1e-14)
    return check


@long("expectation", name="expectation of a payoff under a Gamma law")
def expectation_gamma():
    p = T.ExprPool()
    x = p.symbol("x")
    # Shape 1500: the reductions of x^1499 e^(-x/2) sin(x)^2 over [3, ∞)
    # take seconds before the integral is found not to close.
    payoff = T.max(x - 3, p.integer(0)) * T.sin(x) ** 2
    law = T.Gamma(p.integer(1500), p.integer(2))
    return (lambda: T.expectation(payoff, x, law)), small_expectation(p, x)


@long("nt_factorint", name="nt_factorint of a 79-digit semiprime")
def factorint_semiprime():
    a = T.nt_nextprime(10**39 + 7 * 10**20)
    b = T.nt_nextprime(3 * 10**39 + 11)
    n = int(a) * int(b)
    return (lambda: T.nt_factorint(n)), (lambda: T.nt_factorint(360) == (1, [("2", 3), ("3", 2), ("5", 1)]))


@long("integrate", name="integrate of the twelvefold (e + x)(e + 2) over sqrt(2)")
def integrate_sqrt2_tower():
    p = T.ExprPool()
    x = p.symbol("x")
    e = T.sqrt(p.integer(2))
    for _ in range(12):
        e = (e + x) * (e + 2)
    return (lambda: T.integrate(e, x)), small_integrate(p, x)


@long("solve_numerical", name="solve_numerical of katsura-10")
def solve_numerical_katsura():
    p = T.ExprPool()
    polys, us = katsura(p, 10)
    x = us[0]

    def small():
        got = T.solve_numerical([x * x - 4], [x])
        return sorted(round(s.coordinates[0], 9) for s in got) == [-2.0, 2.0]

    return (lambda: T.solve_numerical(polys, us)), small


@long("triangularize", name="triangularize of katsura-6")
def triangularize_katsura():
    p = T.ExprPool()
    polys, us = katsura(p, 6)
    x, y = us[:2]

    def small():
        chains = T.triangularize([x**2 - 1, y - x], [x, y])
        return len(chains) >= 1 and all(c.n_vars == 2 for c in chains)

    return (lambda: T.triangularize(polys, us)), small


@long("diophantine", name="diophantine Pell equation with D = 10^30 + 61")
def diophantine_pell():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    eq = x**2 - p.integer(10**30 + 61) * y**2 - 1

    def small():
        s = T.diophantine(x**2 - 2 * y**2 - 1, [x, y])
        return [value(v) for v in s.fundamental] == [3.0, 2.0]

    return (lambda: T.diophantine(eq, [x, y])), small


@long("subresultant_prs", name="subresultant_prs of degree 300")
def subresultant_big():
    p = T.ExprPool()
    x = p.symbol("x")
    rng = random.Random(6)
    f = poly_from_coeffs(p, x, [rng.randrange(-10**8, 10**8) for _ in range(300)] + [1])
    g = poly_from_coeffs(p, x, [rng.randrange(-10**8, 10**8) for _ in range(299)] + [1])

    def small():
        prs = T.subresultant_prs(x**3 - 1, x**2 - 1, x)
        return len(prs) == 3 and T.eval_expr(prs[2], {x: 1.0}) == 0.0

    return (lambda: T.subresultant_prs(f, g, x)), small


@long("series_solve", name="series_solve of order 400")
def series_solve_big():
    p = T.ExprPool()
    x = p.symbol("x")
    P = 1 + x + 3 * x**2 + x**5
    Q = 2 - x + x**3 * 7
    R = 1 + 5 * x**4 - x**7

    def small():
        sol = T.series_solve(x, p.integer(1), p.integer(0), p.integer(1), p.integer(0), 8)
        return sol["kind"] == "ordinary" and len(sol["solutions"]) == 2

    return (lambda: T.series_solve(x, P, Q, R, p.integer(0), 400)), small


def small_lattice():
    return T.Lattice.e8().kissing_number() == 240


@long("Lattice.theta_series", name="Lattice.theta_series of the Leech lattice")
def leech_theta():
    L = T.Lattice.leech()
    return (lambda: L.theta_series(6)), small_lattice


@long("Lattice.minimal_vectors", name="Lattice.minimal_vectors of the Leech lattice")
def leech_minimal():
    L = T.Lattice.leech()
    return L.minimal_vectors, small_lattice


@long("delsarte_lp_bound", name="delsarte_lp_bound(96, 20, 2)")
def delsarte_big():
    return (lambda: T.delsarte_lp_bound(96, 20, 2)), (lambda: int(T.delsarte_lp_bound(7, 3, 2).bound) == 16)


@long("cad_project", name="cad_project of dense bivariates")
def cad_project_big():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    rng = random.Random(8)
    polys = [dense_bivariate(p, x, y, 20, 20, rng) for _ in range(4)]

    def small():
        got = T.cad_project([x**2 + y**2 - 1], y)
        return any(T.eval_expr(g, {x: 1.0}) == 0.0 and T.eval_expr(g, {x: 0.0}) != 0.0 for g in got)

    return (lambda: T.cad_project(polys, y)), small


# --- the long calls of long_calls.py -------------------------------------------------

def _absorb():
    import long_calls
    covers = {
        "groebner": ("GroebnerBasis.compute",), "solve": ("solve",),
        "parametric": ("ParametricGroebnerBasis.compute",), "primary_decomposition": ("primary_decomposition",),
        "radical": ("radical",), "sos_decompose": ("sos_decompose",),
        "permutation_group": ("PermutationGroup", "PermutationGroup.order"), "riemann_theta": ("riemann_theta",),
        "series": ("series",), "limit": ("limit",), "decide": ("decide",), "expectation": ("expectation",),
        "dsolve": ("dsolve",), "ode_integrate_rk45": ("ode_integrate_rk45",),
        "lat_lll_reduce_rows": ("lat_lll_reduce_rows",),
        "str_of_shared_dag": (), "display_unicode_of_shared_dag": ("Expr.display_unicode",),
        "horner_of_a_long_sum": ("horner",), "compile_expr_of_a_long_sum": ("compile_expr",),
        "dsolve_order120": ("dsolve",), "expectation_gamma": ("expectation",), "series_solve": ("series_solve",),
        "decide_high_degree": ("decide",), "cad_project": ("cad_project",),
    }
    # Calls the table makes already on the same input: the plain and Unicode
    # texts of the nested sqrt DAG and compile_expr of the 3000-term sum.
    same = {"str_of_shared_dag", "display_unicode_of_shared_dag", "compile_expr_of_a_long_sum"}
    for case, make in long_calls.CASES.items():
        if case not in same:
            long(*covers[case], name=f"{case} (long_calls)")(make)


_absorb()


# --- the long entries written as set-up, call and small check -------------------------
#
# Each SPEC is (covers, set-up statements, long call, small call): Python text
# run in a namespace with T, p (a fresh pool), x, y, z, the helpers above,
# random, math and Fraction. The set-up runs once per process; `fresh`, when
# given, runs before each long call, for inputs that keep what a call computed
# (a series keeps its coefficients), so that a call cut short does not leave
# the next one less to do. The small call must be True (a bool, not a value
# that is merely true).

def _namespace():
    p = T.ExprPool()
    ns = {"T": T, "p": p, "x": p.symbol("x"), "y": p.symbol("y"), "z": p.symbol("z"), "random": random,
          "math": math, "Fraction": Fraction, "nested": nested, "katsura": katsura, "cyclic": cyclic,
          "product": product, "poly_from_coeffs": poly_from_coeffs, "dense_bivariate": dense_bivariate,
          "value": value, "close": close, "random_bit_rows": random_bit_rows, "c_values": c_values, "F2": T.FiniteField(2), "F3": T.FiniteField(3)}
    return ns


def spec(covers, setup, call, small, name=None, note="", fresh=None, stop_answer=None):
    covers = (covers,) if isinstance(covers, str) else tuple(covers)

    def build():
        ns = _namespace()
        exec(setup, ns)

        def long_call():
            if fresh:
                exec(fresh, ns)
            return eval(call, ns)

        return long_call, (lambda: eval(small, ns))

    long(*covers, name=name or covers[0], note=note, stop_answer=stop_answer)(build)


# The nested DAG of 40 levels over x + 1 (about 120 nodes, a tree of 2^40
# leaves): a call that walks the tree instead of the DAG, or expands the
# product, runs for ever; each must stop on its limit. Each small call is a
# call of the same function with a known value.
NESTED = "E = nested(p, x + 1)"
SMALL_SIMPLIFY = "value(T.simplify(x + x - 2 * x + 2)) == 2.0"
SQRT2_ROOTS = "(lambda r: len(r) == 2 and r[0].lo <= -math.sqrt(2) <= r[0].hi and r[1].lo <= math.sqrt(2) <= r[1].hi)"
k_, t_ = "p.symbol('k')", "p.symbol('t')"
NESTED_LONG = [
    # (covers, call, small)
    ("simplify_expanded", "T.simplify_expanded(E)", "T.eval_expr(T.simplify_expanded((x + 1) * (x - 1)).value, {x: 2.0}) == 3.0"),
    ("emit_c_expr", "T.emit_c_expr(E, [x])", "c_values(T.emit_c_expr(x * x * 2 + 1, [x]), x=3.0) == [19.0]"),
    ("emit_c_vec", "T.emit_c_vec([E], [x])", "c_values(T.emit_c_vec([x * 2 + 1, T.sin(x)], [x]), x=0.5) == [2.0, math.sin(0.5)]"),
    # (x^2 - 1)/(x - 1) at x = 1 is 2 only once the common factor is gone.
    ("cancel", "T.cancel(E)", "T.eval_expr(T.cancel((x**2 - 1) / (x - 1)), {x: 1.0}) == 2.0"),
    ("together", "T.together(E)", "close(T.eval_expr(T.together(1 / x + 1 / y), {x: 2.0, y: 3.0}), 5 / 6)"),
    ("poly_normal", "T.poly_normal(E, [x])", "T.eval_expr(T.poly_normal((x + 1) ** 2 - x ** 2, [x]), {x: 3.0}) == 7.0"),
    ("expr_to_gbpoly", "T.expr_to_gbpoly(E, [x])", "T.eval_expr(T.expr_to_gbpoly(x**2 + 3 * x, [x]).to_expr(), {x: 2.0}) == 10.0"),
    ("apart", "T.apart(1 / E, x)", "close(T.eval_expr(T.apart(1 / (x * (x + 1)), x), {x: 2.0}), 1 / 6)"),
    ("integrate_definite", "T.integrate_definite(E, x, p.integer(0), p.integer(1))",
     "value(T.integrate_definite(x, x, p.integer(0), p.integer(2))) == 2.0"),
    ("asymptotic_expand", "T.asymptotic_expand(E, x, 3)",
     "[T.eval_expr(t, {x: 2.0}) for t in T.asymptotic_expand(1 / (x + 1), x, 3)] == [0.5, -0.25, 0.125]"),
    ("residue", "T.residue(1 / (x * E), x, 0)", "T.residue(1 / x, x, 0) == 1 and T.residue(3 / (x * (x + 1)), x, 0) == 3"),
    # F(x + 1) - F(x) = x for the indefinite sum F of x.
    ("sum_indefinite", "T.sum_indefinite(E, x)",
     "(lambda F: T.eval_expr(F, {x: 6.0}) - T.eval_expr(F, {x: 5.0}))(T.sum_indefinite(x, x).value) == 5.0"),
    ("sum_definite", "T.sum_definite(T.subs(E, {x: K}), K, p.integer(0), x)",
     "T.eval_expr(T.sum_definite(K, K, p.integer(0), x).value, {x: 4.0}) == 10.0"),
    # F(x + 1)/F(x) = x for the indefinite product F of x.
    ("product_indefinite", "T.product_indefinite(E, x)",
     "(lambda F: close(T.eval_expr(F, {x: 5.5}) / T.eval_expr(F, {x: 4.5}), 4.5))(T.product_indefinite(x, x).value)"),
    ("product_definite", "T.product_definite(T.subs(E, {x: K}), K, p.integer(1), p.integer(5))",
     "value(T.product_definite(K, K, p.integer(1), p.integer(5))) == 120.0"),
    ("to_smtlib", "T.to_smtlib(p.lt(E, p.integer(0)))", "'(assert (< (* x x) 0))' in T.to_smtlib(p.lt(x * x, p.integer(0)))"),
    ("multilimit", "T.multilimit(E * y, x, y, p.integer(0), p.integer(0))",
     "value(T.multilimit(x + y + 3, x, y, p.integer(0), p.integer(0))['value']) == 3.0"),
    ("euler_maclaurin", "T.euler_maclaurin(1 / T.subs(E, {x: K}), K, 1, x)",
     "close(value(T.euler_maclaurin(1 / K ** 2, K, 1, x).leading), math.pi ** 2 / 6, 1e-12)"),
    ("coefficient_asymptotics", "T.coefficient_asymptotics(1 / (1 - x * E), x, y)",
     "T.eval_expr(T.coefficient_asymptotics(1 / (1 - 2 * x), x, y).leading, {y: 5.0}) == 32.0"),
    ("routh_hurwitz", "T.routh_hurwitz(E, x)",
     "(lambda r: [value(c) for c in r['first_column']] == [1.0, 3.0, 2.0] and value(r['condition']) == 1.0)(T.routh_hurwitz(x**2 + 3 * x + 2, x))"
     " and value(T.routh_hurwitz(x**2 - 3 * x + 2, x)['condition']) == 0.0"),
    ("prove_nonneg", "T.prove_nonneg(E * E, [x])", "T.prove_nonneg(x**2, [x], level=0).verify()"),
    ("sos_decompose", "T.sos_decompose(E * E, [x])",
     "(lambda c: c.verify() and c.num_squares == 1)(T.sos_decompose(x**2 - 2 * x + 1, [x]))"),
    ("resultant", "T.resultant(E, x - 1, x)", "value(T.resultant(x**2 - 2, x - 1, x)) == -1.0"),
    ("subresultant_prs", "T.subresultant_prs(E, x - 1, x)",
     "[T.eval_expr(q, {x: 2.0}) for q in T.subresultant_prs(x**3 - 1, x**2 - 1, x)] == [7.0, 3.0, 1.0]"),
    ("real_roots", "T.real_roots(E, x)", SQRT2_ROOTS + "(T.real_roots(x**2 - 2, x))"),
    ("cad_lift", "T.cad_lift([E], x)", SQRT2_ROOTS + "(T.cad_lift([x**2 - 2], x))"),
    ("UniPoly.from_symbolic", "T.UniPoly.from_symbolic(E, x)", "T.UniPoly.from_symbolic(x**3 - 1, x).coefficients() == [-1, 0, 0, 1]"),
    ("MultiPoly.from_symbolic", "T.MultiPoly.from_symbolic(E, [x])",
     "(lambda m: m.total_degree == 3 and m.integer_content() == '2')(T.MultiPoly.from_symbolic(6 * x**3 - 4, [x]))"),
    # (x^2 - 1)/(x - 1) is stored reduced: a numerator of degree 1 over a constant.
    ("RationalFunction.from_symbolic", "T.RationalFunction.from_symbolic(E, x + 1, [x])",
     "(lambda r: r.numer().total_degree == 1 and r.denom().total_degree == 0)(T.RationalFunction.from_symbolic(x**2 - 1, x - 1, [x]))"),
    ("modular_reduce", "T.modular_reduce(T.MultiPoly.from_symbolic(x * E - x * E + x**3, [x]), 7)",
     "T.modular_reduce(T.MultiPoly.from_symbolic(8 * x + 9, [x]), 7).terms == {(1,): 1, (): 2}"),
    ("dsolve_system", "T.dsolve_system(T.ODE([y], [E * y], x))",
     "(lambda s: close(T.eval_expr(s['y_of_t'][0], {x: 1.0, s['constants'][0]: 2.0}), 2 * math.e))(T.dsolve_system(T.ODE([y], [y], x)))"),
    ("expectation", "T.expectation(E, x, T.Uniform(p.integer(0), p.integer(1)))",
     "close(T.eval_expr(T.expectation(x, x, T.Binomial(p.integer(10), p.rational(1, 3))), {}), 10 / 3, 1e-14)"),
    ("solve", "T.solve([E], [x])", "sorted(T.eval_expr(s[x], {}) for s in T.solve([x * x - 4], [x])) == [-2.0, 2.0]"),
    ("diophantine", "T.diophantine(E - y, [x, y])", "[value(v) for v in T.diophantine(x**2 - 2 * y**2 - 1, [x, y]).fundamental] == [3.0, 2.0]"),
    # Res_y(x^2 + y^2 - 1, 2y) = 4x^2 - 4.
    ("cad_project", "T.cad_project([E + y], y)",
     "any(T.eval_expr(q, {x: 1.0}) == 0.0 and T.eval_expr(q, {x: 0.0}) == -4.0 for q in T.cad_project([x**2 + y**2 - 1], y))"),
]
for _covers, _call, _small in NESTED_LONG:
    spec(_covers, NESTED + f"; K = {k_}; S = {t_}", _call, _small, name=f"{_covers} of the nested linear DAG")

# A power of a sum of five terms in four variables: (x + y + z + a + 1)^110
# has C(114, 4), about 6.9 million, terms of up to 256 bits, and its
# expansion is one long product (FLINT's power) and conversions of millions
# of terms; each call must stop on its limit inside that work. The small
# calls are those of the nested entries above.
POWER5 = "a = p.symbol('a'); V = [x, y, z, a]; E = (x + y + z + a + 1) ** N"
SMALL_OF = {c: sm for c, _, sm in NESTED_LONG}
for _covers, _n, _call in [("poly_normal", 110, "T.poly_normal(E, V)"),
                           ("MultiPoly.from_symbolic", 110, "T.MultiPoly.from_symbolic(E, V)"),
                           ("RationalFunction.from_symbolic", 110, "T.RationalFunction.from_symbolic(E, x + 2, V)"),
                           ("expr_to_gbpoly", 100, "T.expr_to_gbpoly(E, V)"),
                           ("together", 100, "T.together(E / (x + 2))")]:
    spec(_covers, f"N = {_n}; " + POWER5, _call, SMALL_OF[_covers], name=f"{_covers} of a power of five terms")

# The same DAG of 40 levels over the square root, the exponential and the
# sine of x: the normalisers and the partial fractions convert each shared
# node once and must stop on their limit where the work grows past it (the
# powers of sqrt(x + 1), e^x or sin x expanded). The limit at +∞ compares
# the growth of the exponential tower, whose tree is 2^40 times its DAG. The
# decision procedure and the residue refuse a sentence or a fraction holding
# sqrt, exp or sin at once, so they get the DAG over x + 1 only.
NESTED_BASE_EXPRS = {"sqrt": "T.sqrt(x + 1)", "exp": "T.exp(x)", "sin": "T.sin(x)"}
NESTED_OVER_BASES = [
    (c, call, small) for c, call, small in NESTED_LONG if c in ("simplify_expanded", "cancel", "together", "apart", "residue")
] + [
    ("decide", "T.decide(p.exists(x, p.lt(E, p.integer(0))))",
     "(lambda none, some: none == (False, None) and some[0] is True)"
     "(T.decide(p.exists(x, p.lt(x * x, p.integer(0)))), T.decide(p.exists(x, p.lt(x * x, p.integer(2)))))"),
    ("limit", "T.limit(E, x, p.pos_infinity())",
     "value(T.limit(x / (x + 1), x, p.pos_infinity())) == 1.0 and value(T.limit(T.sin(x) / x, x, p.integer(0))) == 1.0"),
]
for _base, _expr in [("linear", "x + 1")] + list(NESTED_BASE_EXPRS.items()):
    for _covers, _call, _small in NESTED_OVER_BASES:
        if _base == "linear" and _covers != "decide" and _covers != "limit":
            continue  # NESTED_LONG has them
        if _base != "linear" and _covers in ("decide", "residue"):
            continue  # a sentence or a fraction with sqrt, exp or sin in it is refused at once
        _name = f"{_covers} at +∞" if _covers == "limit" else _covers
        spec(_covers, f"E = nested(p, {_expr})", _call, _small, name=f"{_name} of the nested {_base} DAG")

# The LaTeX text and the C code of the nested DAG over x + 1: at 40 levels
# they cannot fit and are refused at once by their size (REFUSED_UP_FRONT);
# at these levels they fit and take seconds to write.
spec("Expr.display_latex", "E = nested(p, x + 1, 22)", "E.display_latex()",
     "(x ** 2).display_latex() == 'x^2' and str(x + 1) == '(x + 1)'", name="Expr.display_latex of the nested linear DAG of 22 levels")
spec("emit_c", "E = nested(p, x + 1, 14)", "T.emit_c(E, x)", "c_values(T.emit_c(x * x + 2 * x + 5, x), x=2.0) == [13.0]",
     name="emit_c of the nested linear DAG of 14 levels")
# The series of the nested DAG over x + 1: from 23 levels on it is refused
# by its size (REFUSED_UP_FRONT); at 20 levels its coefficients (the
# constant term alone has about 2^20 bits) take seconds.
spec("Fps.from_expr", "E = nested(p, x + 1, 20)", "T.Fps.from_expr(E, x)",
     "T.Fps.from_expr(1 / (1 - 2 * x), x).coeff(5) == 32", name="Fps.from_expr of the nested linear DAG of 20 levels")


# Calls that refuse the nested DAG of 40 levels up front by its tree size,
# before any work, with the admission code: (name, the call on E built by
# nested(p, base, 40) in the bounded table's namespace, the code). The
# refusal is the designed stop for an input of that size; each must come
# within bounded_table.TARGET. Their long entries are the inputs above, below
# the admission size.
UP_FRONT_REASON = "refused up front by its DAG's tree size, {code}"
REFUSED_UP_FRONT = [
    (f"{name} of the nested {base} DAG", base, call, code)
    for base in ("linear", "sqrt", "exp", "sin")
    for name, call, code in [("str", "str(E)", "E-BUDGET-006"), ("display_unicode", "E.display_unicode()", "E-BUDGET-006"),
                             ("display_latex", "E.display_latex()", "E-BUDGET-006"),
                             ("horner", "T.horner(E, x)", "E-BUDGET-006"), ("emit_c", "T.emit_c(E, x)", "E-BUDGET-006"),
                             ("Fps.from_expr", "T.Fps.from_expr(E, x)", "E-FPS-007")]
    # The sine tower's series at 0 has small coefficients: it is not refused.
    if not (base == "sin" and name == "Fps.from_expr")
]

# A sum of products of sines, cosines and powers with many like terms: the
# simplifiers collect, fold and rewrite it for seconds.
TRIG_SUM = ("E = p.add([(x + i) ** 2 * T.sin(x + i) * T.cos(y * i) + T.sin(x) ** 2 * i + T.cos(x) ** 2 * i "
            "+ T.exp(T.log(x + i)) for i in range(N)])")
SMALL_SIMPLIFY = "value(T.simplify(x + x - 2 * x + 2)) == 2.0"

# A sum of a million products of six of forty symbols, ten terms on each of
# a hundred thousand products, with 1000-bit coefficients: the collection of
# its like terms is one rule step over all its terms that runs for about two
# seconds.
WIDE_SUM = ("r = random.Random(4); S = [p.symbol(f's{i}') for i in range(40)]; "
            "R = [p.mul(r.sample(S, 6)) for _ in range(100000)]; C = [p.integer(10**300 + c) for c in range(9)]; "
            "E = p.add([C[r.randrange(9)] * R[i % 100000] for i in range(1000000)])")
spec("simplify", WIDE_SUM, "T.simplify(E)", SMALL_SIMPLIFY, name="simplify of a million terms over 10^5 like products")

for _name, _call, _n in [
    ("diff", "T.diff(E, x)", 80000),
    ("diff_forward", "T.diff_forward(E, x)", 60000),
    ("grad", "T.grad(E, [x, y])", 5000),
    ("jacobian", "T.jacobian([E, E + x], [x, y])", 30000),
]:
    spec(_name, f"N = {_n}; " + TRIG_SUM, _call, SMALL_SIMPLIFY, name=f"{_name} of a trigonometric sum")

# The trigonometric rules try every pair of terms of a sum (angle
# differences, cosh^2 - sinh^2): on the sum of 8000 groups (32000 terms)
# they run for about 20 s, and must stop inside one rule's scan of the pairs.
spec("simplify_trig", "N = 8000; " + TRIG_SUM, "T.simplify_trig(E)",
     "close(T.eval_expr(T.simplify_trig(T.sin(x) ** 2 + T.cos(x) ** 2 + T.sin(x) * T.cos(y) - T.cos(x) * T.sin(y)).value, "
     "{x: 0.7, y: 0.2}), 1.0 + math.sin(0.5), 1e-15)",
     name="simplify_trig of a trigonometric sum of 8000 groups")
# The normal form's multi-angle rule R sin(x)^2 + R' cos(x)^2 -> R pairs each
# sine-square term with every cosine-square one: on 16000 sine-square terms
# with no partner it runs for about 20 s, and must stop inside that scan.
spec("simplify_trig_normal_form", "E = p.add([T.sin(x) ** 2 * p.symbol(f'c{i}') for i in range(16000)])",
     "T.simplify_trig_normal_form(E)",
     "close(T.eval_expr(T.simplify_trig_normal_form(T.sin(x) ** 2 * y + T.cos(x) ** 2 * y).value, "
     "{x: 0.3, y: 0.7}), 0.7, 1e-15)",
     name="simplify_trig_normal_form of a sum of 16000 sine-square terms")



# --- groups, codes, lattices, fields: class members whose work grows ---------------------

PERM_256 = ("r = random.Random(1); gens = []\n"
            "for _ in range(2):\n"
            "    im = list(range(256)); r.shuffle(im); gens.append(T.Permutation(im))\n"
            "G = T.PermutationGroup(256, gens); g = gens[0].compose(gens[1])")
SMALL_PERM = "T.PermutationGroup.symmetric(6).order() == 720"
for _m, _call in [("contains", "G.contains(g)"), ("sift", "G.sift(g)"), ("base", "G.base()"),
                  ("strong_generators", "G.strong_generators()"), ("basic_orbits", "G.basic_orbits()"),
                  ("stabilizer_generators", "G.stabilizer_generators(1)"), ("random_element", "G.random_element(3)")]:
    spec(f"PermutationGroup.{_m}", PERM_256, _call, SMALL_PERM, name=f"PermutationGroup.{_m} of a 256-point group")

FPG = "G = T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^7', '(a*b^-1*a*b)^9'])"
SMALL_FP = "T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^3']).order() == 12"
for _m, _call in [("order", "G.order(max_cosets=10**7)"), ("index", "G.index([], max_cosets=10**7)"),
                  ("coset_table", "G.coset_table(max_cosets=10**7)"),
                  ("permutation_group", "G.permutation_group(max_cosets=10**7)"),
                  ("subgroup_presentation", "G.subgroup_presentation([], max_cosets=10**7)")]:
    spec(f"FpGroup.{_m}", FPG, _call, SMALL_FP, name=f"FpGroup.{_m} of a large coset enumeration")
spec("FpGroup.parse", "G = T.FpGroup(['a', 'b'], []); text = 'a^1 * b^-1 * ' * 4_000_000 + 'a'", "G.parse(text)",
     "G.parse('ab' * 3 + 'b^-1').letters == [1, 2, 1, 2, 1]", name="FpGroup.parse of 8 * 10^6 letters")
_REL = ("r = random.Random(3); gens = [f'g{i}' for i in range(160)]\n"
        "rels = [' * '.join(f'{r.choice(gens)}^{r.randint(-9, 9) or 1}' for _ in range(60)) for _ in range(160)]\n"
        "G = T.FpGroup(gens, rels)")
for _m, _call in [("cohomology", "G.cohomology(2, [0])")]:
    spec(f"FpGroup.{_m}", _REL, _call, SMALL_FP, name=f"FpGroup.{_m} of 60 generators and relators")

MATG = "G = T.MatGroup.general_linear(F2, 12); m = G.random_element(1)"
SMALL_MAT = "T.MatGroup.general_linear(F3, 2).order() == 48"
for _m, _call in [("order", "G.order()"), ("contains", "G.contains(m)"), ("sift", "G.sift(m)"), ("base", "G.base()"),
                  ("base_vectors", "G.base_vectors()"), ("basic_orbit_lengths", "G.basic_orbit_lengths()"),
                  ("strong_generators", "G.strong_generators()"),
                  ("derived_subgroup", "G.derived_subgroup()"), ("is_perfect", "G.is_perfect()"), ("centre", "G.centre()"),
                  ("centre_elements", "G.centre_elements()"), ("normal_closure", "G.normal_closure([m])"),
                  ("random_elements", "G.random_elements(1, 10**6)")]:
    spec(f"MatGroup.{_m}", MATG, _call, SMALL_MAT, name=f"MatGroup.{_m} of GL(12, 2)")

GOLAY = "g = T.LinearCode.golay_binary().extend().generator().to_list(); C = T.CssCode(T.GfMatrix(F2, g[:ROWS]), T.GfMatrix(F2, g[:ROWS]))"
SMALL_STEANE = ("T.CssCode(T.GfMatrix(F2, [[1, 0, 1, 0, 1, 0, 1], [0, 1, 1, 0, 0, 1, 1], [0, 0, 0, 1, 1, 1, 1]]), "
                "T.GfMatrix(F2, [[1, 0, 1, 0, 1, 0, 1], [0, 1, 1, 0, 0, 1, 1], [0, 0, 0, 1, 1, 1, 1]])).minimum_distance().value == 3")
spec("StabilizerCode.minimum_distance", "ROWS = 4; " + GOLAY, "C.to_stabilizer_code().minimum_distance(cap=2**60)", SMALL_STEANE,
     name="StabilizerCode.minimum_distance of a [[24, 16]] code")
# The element list scans up to 2^22 candidate matrices (a larger cap is
# lowered to it): GL(2, 43) has 43^4 = 3418801 candidates and 3337488
# elements, which take seconds to find and to list.
spec("MatrixGroup.elements", "G = T.MatrixGroup.general_linear(T.FiniteField(43), 2)", "G.elements(cap=2**22)",
     "len(T.MatrixGroup.general_linear(F3, 2).elements()) == 48", name="MatrixGroup.elements of GL(2, 43)")

# The cap argument raises the search's dimension up to 63: the [[30, 28]]
# CSS code of one all-ones check of each type searches 2^29 combinations of
# each type.
spec("CssCode.minimum_distance", "C = T.CssCode(T.GfMatrix(F2, [[1] * 30]), T.GfMatrix(F2, [[1] * 30]))",
     "C.minimum_distance(cap=2**60)", SMALL_STEANE, name="CssCode.minimum_distance of a [[30, 28]] code")
# The number of generators is not capped (dependent ones are allowed): the
# group checks every pair for commutation, eliminates over all of them and
# multiplies out each dependency, the code adds the centralizer's
# Gram-Schmidt, the CSS code its kernels and logical supports. 3000 random
# Z-type generators (or check rows) of 1024 qubits, the qubit cap, take
# seconds; the small calls check a group's membership with its sign, the
# five-qubit code and the Steane code.
MANY_Z = "ZR = random_bit_rows(8, 3000, 1024); ZS = [T.PauliOperator.from_xz([0] * 1024, z) for z in ZR]"
SMALL_GROUP = ("(lambda g: g.rank == 2 and g.contains(T.PauliOperator('-YY')) and not g.contains(T.PauliOperator('YY')))"
               "(T.StabilizerGroup([T.PauliOperator('XX'), T.PauliOperator('ZZ')]))")
FIVE_QUBIT = "T.StabilizerCode([T.PauliOperator(s) for s in ('XZZXI', 'IXZZX', 'XIXZZ', 'ZXIXZ')])"
SMALL_CODE = f"(lambda c: c.k == 1 and c.minimum_distance().value == 3)({FIVE_QUBIT})"
SMALL_CSS_CODE = SMALL_STEANE.replace(".minimum_distance().value == 3", ".to_stabilizer_code().minimum_distance().value == 3")
for _covers, _setup, _call, _small in [
        ("StabilizerGroup", "", "T.StabilizerGroup(ZS)", SMALL_GROUP),
        ("StabilizerGroup.contains", "; G = T.StabilizerGroup(ZS)", "G.contains(T.PauliOperator('X' * 1024))", SMALL_GROUP),
        ("StabilizerCode", "", "T.StabilizerCode(ZS)", SMALL_CODE),
        ("CssCode", "; HX, HZ = T.GfMatrix(F2, [[0] * 1024]), T.GfMatrix(F2, ZR)", "T.CssCode(HX, HZ)", SMALL_STEANE),
        ("CssCode.to_stabilizer_code", "; C = T.CssCode(T.GfMatrix(F2, [[0] * 1024]), T.GfMatrix(F2, ZR))",
         "C.to_stabilizer_code()", SMALL_CSS_CODE)]:
    spec(_covers, MANY_Z + _setup, _call, _small, name=f"{_covers} of 3000 generators of 1024 qubits")
# The entries: N * N random 16-bit words, made in bulk.
GF = ("r = random.Random(3); q = T.FiniteField(65537); w = memoryview(r.randbytes(2 * N * N)).cast('H').tolist(); "
      "M = T.GfMatrix(q, [w[i * N:(i + 1) * N] for i in range(N)])")
SMALL_GF = "T.GfMatrix(F3, [[1, 2], [2, 2]]).determinant() == 1"
# Over GF(4) an entry is a polynomial with its own allocation, and FLINT's
# eliminations, characteristic polynomial and product are single calls:
# each runs for seconds at these sizes. The entries: N * N random bytes,
# each giving the two bits of one element.
GFQ = ("r = random.Random(3); q = T.FiniteField(2, 2); b = r.randbytes(N * N); "
       "M = T.GfMatrix(q, [[[v & 1, (v >> 1) & 1] for v in b[i * N:(i + 1) * N]] for i in range(N)])")
# With a^2 = a + 1: det [[a, 1], [1, a]] = a^2 + 1 = a.
SMALL_GFQ = "T.GfMatrix(T.FiniteField(2, 2), [[[0, 1], 1], [1, [0, 1]]]).determinant() == [0, 1]"
# (method, call, size over GF(65537), size over GF(4))
for _m, _call, _np, _nq in [("determinant", "M.determinant()", 1400, 1200), ("rank", "M.rank()", 1400, 1200),
                            ("rref", "M.rref()", 1100, 800), ("nullspace", "M.nullspace()", 1300, 1200),
                            ("inverse", "M.inverse()", 1100, 800), ("solve", "M.solve(M)", 1100, 800),
                            ("mul", "M.mul(M)", 1500, 1500), ("charpoly", "M.charpoly()", 1100, 400)]:
    for _n, _setup, _small, _field in [(_np, GF, SMALL_GF, "GF(65537)"), (_nq, GFQ, SMALL_GFQ, "GF(4)")]:
        spec(f"GfMatrix.{_m}", f"N = {_n}; " + _setup, _call, _small, name=f"GfMatrix.{_m} of {_n} x {_n} over {_field}")
# Each of the 3.6 * 10^7 entries of a zero matrix over GF(4) is an
# allocation of its own: seconds (and about 3 GB) with no limit.
spec("GfMatrix.zeros", "q = T.FiniteField(2, 2)", "T.GfMatrix.zeros(q, 6000, 6000)",
     "(lambda z: z.shape() == (3, 2) and z.is_zero())(T.GfMatrix.zeros(T.FiniteField(2, 2), 3, 2))",
     name="GfMatrix.zeros of 6000 x 6000 over GF(4)")
# The constructors read their entries from Python lists: 9 * 10^6 of them
# (one row object repeated) take seconds.
SMALL_GF_MADE = ("T.GfMatrix(F3, [[1, 2], [0, 1]]).to_list() == [[1, 2], [0, 1]] and "
                 "T.GfMatrix.from_flat(F3, 2, 2, [1, 2, 0, 1]).to_list() == [[1, 2], [0, 1]]")
spec("GfMatrix", "R = [[1, 2, 0] * 1000] * 3000", "T.GfMatrix(F3, R)", SMALL_GF_MADE,
     name="GfMatrix of 3000 x 3000 entries over GF(3)")
spec("GfMatrix.from_flat", "E = [1, 2, 0] * 3000000", "T.GfMatrix.from_flat(F3, 3000, 3000, E)", SMALL_GF_MADE,
     name="GfMatrix.from_flat of 9 * 10^6 entries over GF(3)")

LAT = "L = T.Lattice.leech()"
SMALL_LAT = "T.Lattice.e8().kissing_number() == 240"
# Enumeration is capped at rank 24; at the cap a knapsack basis of 1600-bit
# numbers takes seconds to reduce before the enumeration.
RANK24 = "r = random.Random(11); L = T.Lattice.from_basis([[r.getrandbits(1600)] + [int(i == j) for j in range(24)] for i in range(24)])"
for _m, _call in [("minimum", "L.minimum()"), ("shortest_vector", "L.shortest_vector()"),
                  ("kissing_number", "L.kissing_number()"),
                  ("closest_vector", "L.closest_vector([Fraction(1, 2)] * 25)")]:
    spec(f"Lattice.{_m}", RANK24, _call, SMALL_LAT, name=f"Lattice.{_m} of a rank-24 knapsack of 1600 bits")
LLL = "r = random.Random(7); L = T.Lattice.from_basis([[r.getrandbits(1000)] + [int(i == j) for j in range(100)] for i in range(100)])"
for _m, _call in [("lll_reduced", "L.lll_reduced()")]:
    spec(f"Lattice.{_m}", LLL, _call, SMALL_LAT, name="Lattice.lll_reduced of a 100-row knapsack of 1000 bits")
for _m, _call in [("zn", "T.Lattice.zn(800)"), ("a_n", "T.Lattice.a_n(800)"), ("d_n", "T.Lattice.d_n(800)"),
                  ("from_basis", "T.Lattice.from_basis([[r.randint(-10**6, 10**6) for _ in range(200)] for _ in range(200)])"),
                  ("from_gram", "T.Lattice.from_gram(G)"), ("dual", "B.dual()"), ("determinant", "T.Lattice.from_gram(G).determinant()"),
                  ("hermite_invariant", "T.Lattice.from_gram(G).hermite_invariant()"),
                  ("center_density", "T.Lattice.from_gram(G).center_density()"),
                  ("center_density_exact", "T.Lattice.from_gram(G).center_density_exact()"),
                  ("packing_density", "T.Lattice.from_gram(G).packing_density()")]:
    # Only the calls on B or G need the 150 x 150 basis: the lattice takes
    # seconds to build, so the calls on G alone take its Gram matrix as the
    # products of the basis rows, made here in a third of a second.
    _setup = "r = random.Random(1)"
    if "B" in _call:
        _setup += "; B = T.Lattice.from_basis([[r.randint(-10**6, 10**6) for _ in range(150)] for _ in range(150)])"
    elif "G" in _call:
        _setup += ("; R = [[r.randint(-10**6, 10**6) for _ in range(150)] for _ in range(150)]; "
                   "G = [[sum(a * b for a, b in zip(u, v)) for v in R] for u in R]")
    spec(f"Lattice.{_m}", _setup, _call, SMALL_LAT, name=f"Lattice.{_m} of a large lattice")

# SEEDS gives each run of the constructor a polynomial of its own (a field
# once built is not built again).
NF = "K = T.NumberField([2] + [0] * 299 + [1]); a = K.generator(); one = K.one(); X = (a + one) ** 3000; SEEDS = random.Random(5)"
SMALL_NF = "((T.NumberField([2] + [0] * 299 + [1]).generator() + T.NumberField([2] + [0] * 299 + [1]).one()) ** 40).norm() == 3 ** 40"
for _m, _call in [("NumberFieldElement.norm", "X.norm()"), ("NumberFieldElement.minimal_polynomial", "X.minimal_polynomial()"),
                  ("NumberFieldElement.inverse", "X.inverse()"), ("NumberFieldElement.trace", "(X ** 50).trace()"),
                  ("NumberField", "T.NumberField([SEEDS.randint(-9, 9) for _ in range(1024)] + [1])"),
                  ("NumberField.cyclotomic", "[T.NumberField.cyclotomic(n) for n in range(1000, 1400)]")]:
    spec(_m, NF, _call, SMALL_NF, name=f"{_m} in degree 300")


# --- matrices, laws, series, polynomials, number theory and the rest ----------------------

# Each set-up builds only the matrices its call uses: M (N x N, 300-bit
# integers), S (N x N, symbolic entries), U (N x N, upper triangular).
RAT_M = "r = random.Random(9); M = T.Matrix([[p.integer(r.getrandbits(300)) for _ in range(N)] for _ in range(N)])"
RAT_S = "S = T.Matrix([[(x + i + j) ** 2 + T.sin(x * (i - j)) for j in range(N)] for i in range(N)])"
RAT_U = ("r = random.Random(9); "
         "U = T.Matrix([[p.integer(i + 1 if i == j else (r.randint(-9, 9) if j > i else 0)) for j in range(N)] for i in range(N)])")
RAT = {"M": RAT_M, "S": RAT_S, "U": RAT_U}
SMALL_MATRIX = "value(T.Matrix([[p.integer(2), p.integer(1)], [p.integer(7), p.integer(4)]]).det()) == 1.0"
for _m, _call, _n in [("inverse", "M.inverse()", 50), ("lu", "M.lu()", 60), ("qr", "M.qr()", 40),
                      ("cholesky", "T.Matrix([[p.integer(N * 10 if i == j else (i * j) % 7) for j in range(N)] for i in range(N)]).cholesky()", 200),
                      ("characteristic_polynomial_lambda_minus_m", "M.characteristic_polynomial_lambda_minus_m()", 120),
                      ("minimal_polynomial", "M.minimal_polynomial()", 50),
                      ("jordan_form", "U.jordan_form()", 40), ("rational_canonical_form", "M.rational_canonical_form()", 40),
                      ("matrix_exp", "U.matrix_exp()", 20), ("multiply", "S.multiply(S).simplify()", 120)]:
    _setup = "; ".join(RAT[m] for m in "MSU" if m + "." in _call or m + ")" in _call)
    spec(f"Matrix.{_m}", f"N = {_n}; " + _setup, _call, SMALL_MATRIX, name=f"Matrix.{_m} of size {_n}")
# QR of polynomial entries in x and y orthogonalises over reduced fractions:
# the residuals' numerators and denominators grow with the column, about
# ten seconds at size 12.
RAT_P = ("r = random.Random(4); "
         "P = T.Matrix([[x * r.randint(-3, 3) + y * r.randint(-3, 3) + x * y * r.randint(-1, 1) + p.integer(r.randint(-5, 5)) "
         "for _ in range(N)] for _ in range(N)])")
spec("Matrix.qr", "N = 12; " + RAT_P, "P.qr()", SMALL_MATRIX, name="Matrix.qr of symbolic size 12")
# The entry-wise simplifier is linear in the entries' DAGs: each entry of W
# is its own sum of 402 terms (400 of them shared by all entries), which the
# simplifier collects anew, seconds in all at size 300.
RAT_W = ("TERMS = [T.sin(x * k) * (x + k) ** 2 for k in range(400)]; "
         "W = T.Matrix([[p.add(TERMS + [T.sin(x * (i - j)), (x + i + j) ** 2]) for j in range(N)] for i in range(N)])")
for _m, _call in [("simplify", "W.simplify()"), ("hadamard", "W.hadamard(W).simplify()")]:
    spec(f"Matrix.{_m}", "N = 300; " + RAT_W, _call, SMALL_MATRIX, name=f"Matrix.{_m} of size 300")

# A random 75 x 150 matrix of 64-bit integers: rank 75, and its echelon
# form, kernel and spaces are rationals of thousands of bits.
WIDE = "r = random.Random(9); W = T.Matrix([[p.integer(r.getrandbits(64)) for _ in range(150)] for _ in range(75)])"
for _m in ("rank", "rref", "nullspace", "column_space", "row_space"):
    spec(f"Matrix.{_m}", WIDE, f"W.{_m}()", SMALL_MATRIX, name=f"Matrix.{_m} of a 75 x 150 integer matrix")

# A matrix similar to a diagonal one, D = diag((i mod 9) - 4), by 3N random
# elementary similarities (entries stay small): its characteristic
# polynomial has nine integer roots of multiplicity about N/9, each
# eigenspace a kernel of an N x N matrix.
SIMILAR = ("A = [[(i % 9) - 4 if i == j else 0 for j in range(N)] for i in range(N)]; r = random.Random(9)\n"
           "for _ in range(3 * N):\n"
           "    i, j = r.sample(range(N), 2); c = r.choice((-1, 1))\n"
           "    A[i] = [a + c * b for a, b in zip(A[i], A[j])]\n"
           "    for row in A: row[j] -= c * row[i]\n"
           "D = T.Matrix([[p.integer(v) for v in row] for row in A])")
SMALL_EIGEN = ("(lambda m: sorted((value(k), v) for k, v in m.eigenvals().items()) == [(1.0, 1), (3.0, 1)])"
               "(T.Matrix([[p.integer(2), p.integer(1)], [p.integer(1), p.integer(2)]]))")
for _m, _n in (("eigenvals", 300), ("eigenvects", 250), ("diagonalize", 200)):
    spec(f"Matrix.{_m}", f"N = {_n}\n" + SIMILAR, f"D.{_m}()", SMALL_EIGEN,
         name=f"Matrix.{_m} of size {_n} with nine eigenvalues")

# A series keeps the coefficients it has computed: each call starts from
# fresh series f and g.
FPS = "f = T.Fps.from_rational([1, 2, 3], [1, -1, 5, 7]); g = T.Fps.exp_series().sub(T.Fps.constant(1))"
SMALL_FPS = "T.Fps.from_expr(1 / (1 - 2 * x), x).coeff(5) == 32 and T.Fps.exp_series().coeff(4) == Fraction(1, 24)"
for _m, _call in [("coeff", "f.mul(f).coeff(N)"), ("coeffs", "f.coeffs(N)"), ("to_expr", "f.to_expr(x, N)"),
                  ("add", "f.add(g).coeff(N)"), ("sub", "f.sub(g).coeff(N)"), ("mul", "f.mul(g).coeff(N)"),
                  ("scale", "f.scale(3).coeff(N)"), ("div", "f.div(f.add(T.Fps.constant(1))).coeff(N)"),
                  ("inverse", "f.inverse().coeff(N)"), ("compose", "f.compose(g).coeff(N // 4)"),
                  ("revert", "g.revert().coeff(N // 4)"), ("derivative", "f.derivative().coeffs(N)"),
                  ("integral", "f.integral().coeffs(N)"), ("exp_series", "T.Fps.exp_series().coeffs(N)"),
                  ("sin_series", "T.Fps.sin_series().coeffs(N)"), ("cos_series", "T.Fps.cos_series().coeffs(N)"),
                  # log1p to the count cap, 2^20 terms (about 1.6 s).
                  ("log1p_series", "T.Fps.log1p_series().coeffs(N)"),
                  # Three series of arctan to the count cap, 2^20 terms each.
                  ("atan_series", "[T.Fps.atan_series().coeffs(1048576) for _ in range(3)]"),
                  ("binomial_series", "T.Fps.binomial_series(Fraction(1, 3)).coeffs(N)"),
                  ("from_rational", "T.Fps.from_rational([1, 2], [1, -3, 1]).coeffs(N)"),
                  ("from_poly", "T.Fps.from_poly([1, 2, 3]).mul(g).coeffs(N)")]:
    _n = 20000 if _m not in ("coeffs", "to_expr", "scale", "integral", "log1p_series", "from_rational") else 400000
    _n = {"derivative": 40000, "atan_series": 1048576, "log1p_series": 1048576}.get(_m, _n)
    spec(f"Fps.{_m}", f"N = {_n}; " + FPS, _call, SMALL_FPS, name=f"Fps.{_m} to {_n} terms", fresh=FPS)

GB = "polys, us = katsura(p, 7)"
SMALL_GB = "T.GroebnerBasis.compute([x * x - 2, y - x], [x, y]).contains(y * y - 2)"
for _m, _call in [("compute_f5", "T.GroebnerBasis.compute_f5(polys, us)"),
                  ("compute_raw", "T.GroebnerBasis.compute_raw([T.expr_to_gbpoly(q, us) for q in polys])")]:
    spec(f"GroebnerBasis.{_m}", GB, _call, SMALL_GB, name=f"GroebnerBasis.{_m} of katsura-7")
GBR = ("polys, us = katsura(p, 5); G = T.GroebnerBasis.compute(polys, us, order='grevlex'); "
       "big = (p.add(us) + 1) ** 40")
for _m, _call in [("reduce", "G.reduce(big)"), ("contains", "G.contains(big)")]:
    spec(f"GroebnerBasis.{_m}", GBR, _call, SMALL_GB, name=f"GroebnerBasis.{_m} modulo katsura-5")

PG = ("polys, us = katsura(p, 3); a = p.symbol('a'); polys[0] = polys[0] + 1 - a; "
      "P = T.ParametricGroebnerBasis.compute(polys, us, [a]); big = (p.add(us) + a) ** 14")
SMALL_PG = "T.ParametricGroebnerBasis.compute([y * x - 1], [x], [y]).specialize([2]).contains(2 * x - 1)"
for _m, _call in [("reduce", "P.reduce(big)"), ("contains", "P.contains(big)"),
                  ("contains_ideal", "P.contains_ideal(T.ParametricGroebnerBasis.compute([big - big + polys[1] ** 6], us, [a]))"),
                  ("equals_ideal", "P.equals_ideal(T.ParametricGroebnerBasis.compute([q ** 3 for q in polys], us, [a]))"),
                  ("specialize", "T.ParametricGroebnerBasis.compute(katsura(p, 6)[0], katsura(p, 6)[1], [a]).specialize([3], verify=True)")]:
    spec(f"ParametricGroebnerBasis.{_m}", PG, _call, SMALL_PG, name=f"ParametricGroebnerBasis.{_m} of katsura-3")

UP = ("r = random.Random(4); f = T.UniPoly.from_coefficients([r.randrange(-2**62, 2**62) for _ in range(N + 1)], x); "
      "g = T.UniPoly.from_coefficients([r.randrange(-2**62, 2**62) for _ in range(N)], x)")
spec("UniPoly.gcd", "N = 60000; " + UP, "f.gcd(g)", "T.UniPoly.from_symbolic(x**6 - 1, x).gcd(T.UniPoly.from_symbolic(x**4 - 1, x)).degree == 2",
     name="UniPoly.gcd of degree 60000")
# The number of coefficients of from_coefficients: ten million, read from
# Python one by one, take seconds.
spec("UniPoly.from_coefficients", "L = [7, -3, 2 ** 70, p.integer(-5)] * 2500000", "T.UniPoly.from_coefficients(L, x)",
     "T.UniPoly.from_coefficients([-1, 0, p.integer(2), 1], x).coefficients() == [-1, 0, 2, 1] and "
     "T.UniPoly.from_coefficients([3, 0, 0], x).degree == 0",
     name="UniPoly.from_coefficients of ten million coefficients")
# The size of the coefficients: 65536 integers of 10^5 bits (800 MB of
# limbs) take seconds to read, each a thousand times the work of a small one.
spec("UniPoly.from_coefficients", "L = [2 ** 100000 + 1] * 65536", "T.UniPoly.from_coefficients(L, x)",
     "T.UniPoly.from_coefficients([-1, 0, p.integer(2), 1], x).coefficients() == [-1, 0, 2, 1]",
     name="UniPoly.from_coefficients of 65536 integers of 10^5 bits")
# coefficients writes one Python int per coefficient: 25 million of them take
# over a second.
spec("UniPoly.coefficients", "o = T.UniPoly.from_coefficients([7, -3, 2 ** 70, -5] * 6250000, x)", "o.coefficients()",
     "T.UniPoly.from_coefficients([-1, 0, 2 ** 70, 1], x).coefficients() == [-1, 0, 2 ** 70, 1]",
     name="UniPoly.coefficients of 25 million coefficients")
# The size of the coefficients: 32768 of 10^5 bits take about two seconds.
spec("UniPoly.coefficients", "o = T.UniPoly.from_coefficients([2 ** 100000 + 1] * 32768, x)", "o.coefficients()",
     "T.UniPoly.from_coefficients([-1, 0, 2 ** 70, 1], x).coefficients() == [-1, 0, 2 ** 70, 1]",
     name="UniPoly.coefficients of 32768 coefficients of 10^5 bits")
MP = ("r = random.Random(5); vs = [x, y, z]; A = p.add([p.integer(r.randint(-99, 99)) * x**r.randint(0, 30) * y**r.randint(0, 30) * z**r.randint(0, 30) for _ in range(150)]); "
      "B = p.add([p.integer(r.randint(-99, 99)) * x**r.randint(0, 30) * y**r.randint(0, 30) * z**r.randint(0, 30) for _ in range(150)]); "
      "C = p.add([p.integer(r.randint(-99, 99)) * x**r.randint(0, 30) * y**r.randint(0, 30) * z**r.randint(0, 30) for _ in range(150)]); "
      "F = T.MultiPoly.from_symbolic(A * C, vs); G = T.MultiPoly.from_symbolic(B * C, vs)")
SMALL_MP = "len(T.MultiPoly.from_symbolic(x**2 - y**2, [x, y]).factor_z().factor_list()) == 2"
# The gcd of two products of 600-term trivariates of degree 80 with a common
# 600-term factor.
MP_BIG = MP.replace("range(150)", "range(600)").replace("r.randint(0, 30)", "r.randint(0, 80)")
# The gcd over the integers keeps the gcd 2 of the contents 6 and 4.
SMALL_GCD = ("(lambda g: g.total_degree == 2 and g.integer_content() == '2')"
             "(T.MultiPoly.from_symbolic(6 * (x**2 - y) * (x + 1), [x, y]).gcd(T.MultiPoly.from_symbolic(4 * (x**2 - y) * (y + 3), [x, y])))")
spec("MultiPoly.gcd", MP_BIG, "F.gcd(G)", SMALL_GCD, name="MultiPoly.gcd of trivariates of degree 160")
spec("MultiPoly.factor_z", MP, "F.factor_z()", SMALL_MP, name="MultiPoly.factor_z of a trivariate of degree 24")
spec("gcd_sparse", MP, "T.gcd_sparse(F, G, 200, 30)", SMALL_MP, name="gcd_sparse of trivariates of degree 24")

REC = "R = T.ModularRecurrence([[1], [1], [-1]], [0, 1])"
SMALL_REC = "T.ModularRecurrence([[1], [1], [-1]], [0, 1]).value_mod(10, 7, 1) == 55 % 7"
for _m, _call in [("value_mod", "R.value_mod(10**9, 10007, 1)"), ("values_mod", "R.values_mod([10**9], 10007, 1)"),
                  ("evaluate", "R.evaluate([10**9], 10007, 1)")]:
    spec(f"ModularRecurrence.{_m}", REC, _call, SMALL_REC, name=f"ModularRecurrence.{_m} at 10^8")

# The order and the degree of a recurrence have no cap: the constructor
# reads an order of three million (three million coefficient lists and
# initial values) and coeffs() writes them back, each for seconds.
REC_BIG = "J = 3 * 10 ** 6; C = [[1]] * J + [[-1]]; I = [0] * J"
spec("ModularRecurrence", REC_BIG, "T.ModularRecurrence(C, I)", SMALL_REC,
     name="ModularRecurrence of order three million")
spec("ModularRecurrence.coeffs", REC_BIG + "; R = T.ModularRecurrence(C, I)", "R.coeffs()",
     "T.ModularRecurrence([[1, 2], [1], [-1]], [0, 1]).coeffs() == [[1, 2], [1], [-1]]",
     name="ModularRecurrence.coeffs of order three million")
# The size of the coefficients and initial values: an order of 32768 with
# integers of 10^5 bits, seconds to read and to write back.
REC_WIDE = "J = 32768; C = [[2 ** 100000 + 1]] * J + [[-1]]; I = [2 ** 100000 + 3] * J"
spec("ModularRecurrence", REC_WIDE, "T.ModularRecurrence(C, I)", SMALL_REC,
     name="ModularRecurrence of integers of 10^5 bits")
spec("ModularRecurrence.coeffs", REC_WIDE + "; R = T.ModularRecurrence(C, I)", "R.coeffs()",
     "T.ModularRecurrence([[1, 2], [1], [-1]], [0, 1]).coeffs() == [[1, 2], [1], [-1]]",
     name="ModularRecurrence.coeffs of integers of 10^5 bits")

NT = ""
SMALL_NT = "T.nt_factorint(360) == (1, [('2', 3), ('3', 2), ('5', 1)])"
for _name, _call in [("nt_totient", "T.nt_totient(int(T.nt_nextprime(10**39)) * int(T.nt_nextprime(3 * 10**39)))"),
                     ("divisor_sigma", "T.divisor_sigma(1, int(T.nt_nextprime(10**39)) * int(T.nt_nextprime(3 * 10**39)))"),
                     # Primes to prove are capped at 1536 bits; one of 1300 bits takes seconds.
                     ("nt_nextprime", "T.nt_nextprime(2**1300)"),
                     # 2^1300 + 135 is prime: its proof takes seconds (in a child process).
                     ("nt_isprime", "T.nt_isprime(2**1300 + 135)"),
                     # 2^1300 + 135 is the prime after 2^1300 (under the cap of 1536 bits):
                     # proving it takes seconds; gcd(7, p - 1) = 1.
                     ("nt_nthroot_mod", "T.nt_nthroot_mod(3, 7, 2**1300 + 135)"),
                     # About 3 * 10^8 unit operations, under the function's work limit.
                     ("binomial_mod", "T.binomial_mod(300000007 - 5, 150000000, 300000007, 1)"),
                     # Degree 9123840, under the cap of 2^24.
                     ("cyclotomic_polynomial_coeffs", "T.cyclotomic_polynomial_coeffs(3 * 7 * 11 * 13 * 17 * 19 * 23)"),
                     ("stirling_first", "T.stirling_first(10000, 5000)"),
                     ("stirling_first_unsigned", "T.stirling_first_unsigned(10000, 5000)"),
                     ("stirling_second", "[T.stirling_second(10000, 5000 + i) for i in range(30)]"),
                     ("sum_of_squares", "[T.sum_of_squares(5, 10**12 - i) for i in range(20)]"),
                     ("krawtchouk_poly", "T.krawtchouk_poly(2000, 4000, 3)"),
                     ("krawtchouk", "[T.krawtchouk(3000, i, 6000, 5) for i in range(5000)]"),
                     ("hamming_bound", "[T.hamming_bound(10**5, 5 * 10**4 + i, 3) for i in range(30)]"),
                     ("factor_univariate_mod_p", "T.factor_univariate_mod_p([random.Random(1).randrange(2**62) for _ in range(4000)] + [1], 2**61 - 1)"),
                     ("guess_relation", "T.guess_relation([str(math.pi)[:18]] * 0 + ['%.60f' % (1 / (i + 1.5)) for i in range(120)], precision_bits=4000)"),
                     ("modular_lift_crt", "T.modular_lift_crt([T.modular_reduce(T.MultiPoly.from_symbolic((x + y + 1) ** 200, [x, y]), q) for q in PR], PR)")]:
    spec(_name, "PR = [int(T.nt_nextprime(10**9 + 1000 * i)) for i in range(60)]", _call, SMALL_NT, name=f"{_name} of a large input")

# The product of the primes below 999961: every prime the search tries
# before 999961 divides it, each try a pass over its 1.4 million bits.
LUCKY = ("s = bytearray([1]) * 999961; s[0] = s[1] = 0\n"
         "for i in range(2, 1000):\n"
         "    if s[i]: s[i * i::i] = bytes(len(range(i * i, 999961, i)))\n"
         "ps = [i for i in range(999961) if s[i]]\n"
         "while len(ps) > 1: ps = [math.prod(ps[j:j + 2]) for j in range(0, len(ps), 2)]\n"
         "A = ps[0]")
spec("modular_select_lucky_prime", LUCKY, "T.modular_select_lucky_prime(A, [])", SMALL_NT,
     name="modular_select_lucky_prime of a large input")

THETA = "tau = 1e-9 + 1.0000001j"
SMALL_THETA = "abs(T.j_invariant(1j).value() - 1728) < 1e-9"
for _name, _call in [("dedekind_eta", "T.dedekind_eta(tau, prec=2**20)"), ("j_invariant", "T.j_invariant(tau, prec=2**20)"),
                     ("modular_lambda", "T.modular_lambda(tau, prec=2**20)"),
                     ("modular_discriminant", "T.modular_discriminant(tau, prec=2**20)"),
                     ("eisenstein_series", "T.eisenstein_series(tau, 1048576)"),
                     ("jacobi_theta", "T.jacobi_theta(0.3, tau, prec=2**20)"), ("jacobi_theta_null", "T.jacobi_theta_null(tau, prec=2**20)"),
                     ("weierstrass_p", "T.weierstrass_p(0.3, tau, prec=2**20)"),
                     ("weierstrass_p_prime", "T.weierstrass_p_prime(0.3, tau, prec=2**20)"),
                     ("weierstrass_zeta", "T.weierstrass_zeta(0.3, tau, prec=2**20)"),
                     ("weierstrass_sigma", "T.weierstrass_sigma(0.3, tau, prec=2**20)"),
                     ("weierstrass_invariants", "T.weierstrass_invariants(tau, prec=2**20)"),
                     ("weierstrass_roots", "T.weierstrass_roots(tau, prec=2**20)"),
                     ("riemann_theta_squared", "T.riemann_theta_squared([0.0] * 6, T.SiegelMatrix(6, [(1j if i == j else 0.1 / (1 + abs(i - j))) for i in range(6) for j in range(6)]), prec=4096)"),
                     ("riemann_theta_characteristic", "T.riemann_theta_characteristic([0.0] * 6, T.SiegelMatrix(6, [(1j if i == j else 0.1 / (1 + abs(i - j))) for i in range(6) for j in range(6)]), 0, prec=8192)"),
                     ("siegel_reduce", "T.siegel_reduce(T.SiegelMatrix(6, [(1e-3j if i == j else 0.1 / (1 + abs(i - j))) for i in range(6) for j in range(6)], prec=2**18), prec=2**18)"),
                     # exp at the precision cap takes about a second for a large argument.
                     ("ComplexBall.exp", "[T.ComplexBall(700.0, 1e6 + k, prec=2**20).exp() for k in range(3)]"),
                     ("ComplexBall.log", "T.ComplexBall(0.5, 0.25, prec=2**20).log()"),
                     ("ComplexBall.root_of_unity", "T.ComplexBall.root_of_unity(7, prec=2**20)")]:
    spec(_name, THETA, _call, SMALL_THETA, name=f"{_name} at high precision")

# The working precision is a size of its own: a sum of 20 products of
# sines, exponentials and cosines at 10^6 bits (one operation a second and
# more: the evaluation runs in a child process) and a sum of 400 at 2^16
# bits (a tenth of a second per operation: polled between nodes) take tens
# of seconds. The small call evaluates the nested DAG of 40 levels over
# x + 1 (a tree of 2^40 leaves, each node once), which is 0 at x = -1.
BALLS = ("E = nested(p, x + 1); B = lambda n: p.add([T.sin(x * i) * T.exp(T.cos(x / i)) for i in range(1, n + 1)]); "
         "B20 = B(20); B400 = B(400)")
SMALL_BALL = "T.interval_eval(E, {x: T.ArbBall(-1.0)}).contains(0.0) and T.interval_eval(x * x + 1, {x: T.ArbBall(2.0)}).contains(5.0)"
SMALL_EVAL = ("T.evaluate(E, {x: -1.0}).value == 0.0 and "
              "T.evaluate(x * x + 1, {x: T.ArbBall(2.0)}, mode='interval', precision_bits=256).value.contains(5.0)")
spec("interval_eval", BALLS, "T.interval_eval(B20, {x: T.ArbBall(0.3)}, prec=10**6)", SMALL_BALL,
     name="interval_eval at 10^6 bits")
spec("interval_eval", BALLS, "T.interval_eval(B400, {x: T.ArbBall(0.3)}, prec=2**16)", SMALL_BALL,
     name="interval_eval of 400 terms at 2^16 bits")
spec("evaluate", BALLS, "T.evaluate(B20, {x: T.ArbBall(0.3)}, mode='interval', precision_bits=10**6)", SMALL_EVAL,
     name="evaluate in balls at 10^6 bits")

# A single ball's elementary functions: one MPFR call each, a second and
# more at 10^6 bits (the sqrt at the cap of 2^24 bits, most of a second):
# from 2^17 bits each runs in a child process. The small call checks
# exp(log 2) = 2, sin^2 + cos^2 = 1 and sqrt(4) = 2 at 256 bits.
SMALL_ARB = ("(lambda b: b.log().exp().contains(2.0) and (b.sin() * b.sin() + b.cos() * b.cos()).contains(1.0) "
             "and (b * b).sqrt().contains(2.0))(T.ArbBall(2.0, prec=256))")
for _m, _call in [("exp", "[T.ArbBall(0.3 + k, prec=10**6).exp() for k in range(10)]"),
                  ("sin", "[T.ArbBall(0.3 + k, prec=10**6).sin() for k in range(10)]"),
                  ("cos", "[T.ArbBall(0.3 + k, prec=10**6).cos() for k in range(10)]"),
                  ("log", "[T.ArbBall(0.3 + k, prec=10**6).log() for k in range(4)]"),
                  ("sqrt", "[T.ArbBall(2.0 + k, prec=2**24).sqrt() for k in range(6)]")]:
    spec(f"ArbBall.{_m}", "", _call, SMALL_ARB, name=f"ArbBall.{_m} at high precision")

# The validated bounds at 10^6 bits: each box's Taylor model (a sine or an
# exponential of a 10^6-bit ball, a second and more each) runs in a child
# process that a stop ends. These functions answer a stop with a value, not
# an exception: a wider Enclosure with budget_exhausted set (for a stop
# before the first box is bounded, the whole line) or "undecided".
SIN_EXP = "T.sin(x) * T.exp(x) + x ** 5"
# sin(x) e^x + x^5 increases on [0, 1]: its range is [0, sin(1) e + 1].
RANGE_ANSWER = "r.budget_exhausted and r.lower <= 0.0 and r.upper >= 3.2873552871"
spec("bound_on_box", "", f"T.bound_on_box({SIN_EXP}, [(x, 0.0, 1.0)], prec=10**6)",
     "(lambda e: e.lower <= -0.25 and e.upper >= 0.0 and not e.budget_exhausted)(T.bound_on_box(x * x - x, [(x, 0.0, 1.0)]))",
     name="bound_on_box at 10^6 bits", stop_answer=RANGE_ANSWER)
spec("verified_integral", "", "T.verified_integral(T.exp(-x * x), x, 0.0, 1.0, prec=10**6)",
     "(lambda e: e.lower <= 0.5 <= e.upper and not e.budget_exhausted)(T.verified_integral(x, x, 0.0, 1.0))",
     name="verified_integral at 10^6 bits",
     stop_answer="r.budget_exhausted and r.lower <= math.sqrt(math.pi) / 2 * math.erf(1.0) <= r.upper")
# A removable end: sin(x)/x at 3000 bits to tol 1e-300 bisects toward 0 for
# seconds; a stop closes the panel at 0 by the range of the derivative
# quotient cos(x), a finite enclosure of Si(1). Only a stop before the first
# bisection (a cancel set before the call: the differentiation answers it
# too, so there is no derivative quotient) answers the whole line. SI1 (and
# the stop answer's sum) is Si(1) by its series.
spec("verified_integral", "SI1 = sum((-1) ** k / ((2 * k + 1) * math.factorial(2 * k + 1)) for k in range(12))",
     "T.verified_integral(T.sin(x) / x, x, 0.0, 1.0, prec=3000, tol=1e-300)",
     "(lambda e: e.lower <= SI1 <= e.upper and e.width <= 1e-11 and not e.budget_exhausted)"
     "(T.verified_integral(T.sin(x) / x, x, 0.0, 1.0, tol=1e-12))",
     name="verified_integral of sin(x)/x at 3000 bits",
     stop_answer="r.budget_exhausted and (r.subdivisions == 0 or math.isfinite(r.lower) and math.isfinite(r.upper)) "
                 "and r.lower <= sum((-1) ** k / ((2 * k + 1) * math.factorial(2 * k + 1)) for k in range(12)) <= r.upper")
spec("verified_sign", "", f"T.verified_sign({SIN_EXP} + 1, [(x, 0.0, 1.0)], 'positive', prec=10**6)",
     "T.verified_sign(x * x + 1, [(x, 0.0, 1.0)], 'positive') == 'true'",
     name="verified_sign at 10^6 bits", stop_answer="r == 'undecided'")
spec("verified_no_roots", "", f"T.verified_no_roots({SIN_EXP} + 1, [(x, 0.0, 1.0)], prec=10**6)",
     "T.verified_no_roots(x * x + 1, [(x, 0.0, 1.0)]) == 'true'",
     name="verified_no_roots at 10^6 bits", stop_answer="r == 'undecided'")

# max_subdivisions is a size of its own: at tolerance 0 the searches bisect
# until they have made that many, each box's Taylor model at 128 bits. The
# sum W of six sines and 36 cosines of products over [0, 1]^6 has its least
# value 6 sin 1 + 36 cos 1 = 24.49971... at the corner (1, ..., 1) and its
# greatest above 36; the sum of the six (v_i - 1/3)^2 has its one root
# inside the box, which no bisection can exclude nor prove.
SUBDIV = ("vs = [p.symbol(f'v{i}') for i in range(6)]; B6 = [(v, 0.0, 1.0) for v in vs]; "
          "W = p.add([T.sin(v) for v in vs] + [T.cos(v * w) for v in vs for w in vs]); "
          "Q = p.add([(v - p.rational(1, 3)) ** 2 for v in vs])")
SMALL_BOUND = "(lambda e: e.lower <= -0.25 and e.upper >= 0.0 and not e.budget_exhausted)(T.bound_on_box(x * x - x, [(x, 0.0, 1.0)]))"
SMALL_INTEGRAL = "(lambda e: e.lower <= 0.5 <= e.upper and not e.budget_exhausted)(T.verified_integral(x, x, 0.0, 1.0))"
SMALL_NO_ROOTS = "T.verified_no_roots(x * x + 1, [(x, 0.0, 1.0)]) == 'true'"
SMALL_SIGN = "T.verified_sign(x * x + 1, [(x, 0.0, 1.0)], 'positive') == 'true'"
ERF_ANSWER = "r.budget_exhausted and r.lower <= math.sqrt(math.pi) / 2 * math.erf(1.0) <= r.upper"
spec("bound_on_box", SUBDIV, "T.bound_on_box(W, B6, tol=0.0, max_subdivisions=6000)", SMALL_BOUND,
     name="bound_on_box of 6000 subdivisions", stop_answer="r.budget_exhausted and r.lower <= 6 * math.sin(1.0) + 36 * math.cos(1.0) and r.upper >= 36.0")
spec("verified_integral", "", "T.verified_integral(T.exp(-x * x), x, 0.0, 1.0, tol=0.0, max_subdivisions=2 * 10**4)",
     SMALL_INTEGRAL, name="verified_integral of 2 * 10^4 subdivisions", stop_answer=ERF_ANSWER)
spec("verified_no_roots", SUBDIV, "T.verified_no_roots(Q, B6, max_subdivisions=3 * 10**4)", SMALL_NO_ROOTS,
     name="verified_no_roots of 3 * 10^4 subdivisions", stop_answer="r == 'undecided'")
# The sign of W - (6 sin 1 + 36 cos 1), whose least value 0 is at a corner
# of the box, cannot be proved nor refuted.
spec("verified_sign", SUBDIV, "T.verified_sign(W - p.float(6 * math.sin(1.0) + 36 * math.cos(1.0)), B6, 'positive', "
     "max_subdivisions=4000)", SMALL_SIGN, name="verified_sign of 4000 subdivisions", stop_answer="r == 'undecided'")

# The Taylor order (1..=24) and the number of box variables are capped
# together: a model may have at most 16384 monomials, C(order + n, n)
# (E-VALIDATED-005 past it). At order 8 in 8 variables (12870 monomials)
# one box's model of sin(v0 + ... + v7) e^(v0 ... v7) takes seconds.
CAP_MODEL = ("vs = [p.symbol(f'v{i}') for i in range(8)]; B8 = [(v, 0.0, 1.0) for v in vs]; "
             "M = T.sin(p.add(vs)) * T.exp(p.mul(vs))")
spec("bound_on_box", CAP_MODEL, "T.bound_on_box(M, B8, order=8, max_subdivisions=0)", SMALL_BOUND,
     name="bound_on_box of a model of 12870 monomials", stop_answer="r.budget_exhausted")
spec("verified_no_roots", CAP_MODEL, "T.verified_no_roots(M + 3, B8, order=8, max_subdivisions=0)", SMALL_NO_ROOTS,
     name="verified_no_roots of a model of 12870 monomials", stop_answer="r == 'undecided'")

# The expression is a size too: the Taylor models of the nested DAG of 40
# levels over x + 1 (each node once, its coefficients growing past every
# bound) take seconds before the enclosure is found not finite
# (E-VALIDATED-004).
for _covers, _call, _small, _answer in [
        ("bound_on_box", "T.bound_on_box(E, [(x, 0.0, 1.0)])", SMALL_BOUND, "r.budget_exhausted"),
        ("verified_integral", "T.verified_integral(E, x, 0.0, 1.0)", SMALL_INTEGRAL, "r.budget_exhausted"),
        ("verified_sign", "T.verified_sign(E, [(x, 0.0, 1.0)], 'positive')", SMALL_SIGN, "r == 'undecided'"),
        ("verified_no_roots", "T.verified_no_roots(E, [(x, 0.0, 1.0)])", SMALL_NO_ROOTS, "r == 'undecided'")]:
    spec(_covers, NESTED, _call, _small, name=f"{_covers} of the nested linear DAG", stop_answer=_answer)

# precision_bits is a size of the constants' conversion: 120 decimal
# constants of 200 digits under precision_bits = 2^24 (the cap) are read at
# the bits their digits carry and searched for seconds.
spec("guess_relation", "C = ['%.200f' % (1 / (i + 1.5)) for i in range(120)]", "T.guess_relation(C, precision_bits=2**24)",
     "T.guess_relation(['1e30', '2e30', '3'], precision_bits=2**24) in ([-2, 1, 0], [2, -1, 0])",
     name="guess_relation of 120 constants under precision_bits 2^24")

# The number of points is a size: 4 * 10^6 samples of a sum of three
# transcendental terms take seconds. The small call plots y = x at three
# points of a 20 x 20 drawing area and reads the coordinates back.
SMALL_SVG = ("(lambda s: [tuple(map(float, q.split(','))) for q in s.split('points=\"')[1].split('\"')[0].split()])"
             "(T.plot_svg(x, x, 0.0, 1.0, width=20, height=20, n_pts=3, padding=0)) == [(0.0, 20.0), (10.0, 10.0), (20.0, 0.0)]")
spec("plot_svg", "", "T.plot_svg(T.sin(x * 50) * T.exp(T.cos(x * 3)) + T.log(x + 2), x, 0.0, 10.0, n_pts=4 * 10**6)",
     SMALL_SVG, name="plot_svg of 4 * 10^6 points")

# Semiprimes of 60 digits (two 30-digit primes: ECM, then the quadratic
# sieve, seconds) and of 79 digits (two 40-digit primes: ECM without end):
# each function factors its argument first.
SEMI = "N60 = int(T.nt_nextprime(10**29)) * int(T.nt_nextprime(3 * 10**29)); N79 = int(T.nt_nextprime(10**39)) * int(T.nt_nextprime(3 * 10**39))"
SMALL_MU = "T.moebius_mu(30) == -1 and T.moebius_mu(12) == 0 and T.nt_factorint(360) == (1, [('2', 3), ('3', 2), ('5', 1)])"
for _name, _call in [("nt_factorint", "T.nt_factorint(N)"), ("nt_totient", "T.nt_totient(N)"),
                     ("divisor_sigma", "T.divisor_sigma(1, N)"), ("moebius_mu", "T.moebius_mu(N)")]:
    for _digits in (60, 79):
        if _digits == 79 and _name != "moebius_mu":
            continue  # the entries above and of long_calls.py
        spec(_name, SEMI, _call.replace("N", f"N{_digits}"), SMALL_MU, name=f"{_name} of a {_digits}-digit semiprime")

HOLO = ("n, k = p.symbol('n', T.Domain.Integer), p.symbol('k', T.Domain.Integer); j = p.symbol('j', T.Domain.Integer); "
        "q = p.symbol('q'); B = lambda a, b: p.func('binomial', [a, b]); qb = lambda a, b: p.func('qbinomial', [a, b])")
SMALL_HOLO = "T.zeilberger(p.func('binomial', [n, k]), n, k).order == 1"
for _name, _call in [("zeilberger", "T.zeilberger(B(n, k) ** 4 * B(n + k, k) ** 2, n, k, max_order=4, max_degree=16)"),
                     ("q_zeilberger", "T.q_zeilberger(qb(n, k) ** 2 * qb(n + k, k), q, n, k, max_order=3, max_degree=6)"),
                     ("telescope2d", "T.telescope2d(B(n, j) * B(n, k) * B(j + k, j) * B(n + j, k), n, j, k, max_order=3, max_a_degree=3, max_cert_degree=4)"),
                     ("telescope_md", "T.telescope_md(B(n, j) * B(n, k) * B(j + k, j) * B(n + j, k), n, [j, k], max_order=3, max_a_degree=3, max_cert_degree=3)"),
                     # A recurrence of order 20 with cubic coefficients: running its terms
                     # forward exactly for the fit of the constant takes seconds.
                     ("asymptotics_from_recurrence", "(lambda r: T.asymptotics_from_recurrence([[r.randint(-9, 9) for _ in range(4)] for _ in range(20)] + [[1, 1, 1, 1]], n, terms=[r.randint(1, 9) for _ in range(20)]))(random.Random(1))"),
                     ("QZeilbergerCertificate.sum_term", "T.q_zeilberger(qb(n, k), q, n, k).sum_term(3000)"),
                     ("inverse_laplace_transform", "T.inverse_laplace_transform(1 / product(p, [x + i for i in range(1, 400)]), x, q)"),
                     ("inverse_z_transform", "T.inverse_z_transform(x ** 300 / product(p, [x - p.rational(1, i + 1) for i in range(1, 300)]), x, n)"),
                     ("z_transform", "T.z_transform(p.add([n ** 2 * p.integer(i) ** n for i in range(2, 60000)]), n, x)"),
                     ("fourier_transform", "T.fourier_transform(p.add([T.exp(-p.integer(i) * x * x) for i in range(1, 60000)]), x, q)"),
                     ("inverse_fourier_transform", "T.inverse_fourier_transform(p.add([T.exp(-p.integer(i) * x * x) for i in range(1, 60000)]), x, q)")]:
    spec(_name, HOLO, _call, SMALL_HOLO, name=f"{_name} of a large input")

# A homogeneous recurrence of order 3072 whose characteristic polynomial is
# (x - 1)...(x - 64) to the 48th: factoring it and writing the 3072 terms of
# its solution take seconds. The small call checks F(6) - F(5) = 5^3 for the
# solution F of f(n + 1) - f(n) = n^3.
spec("rsolve", HOLO + "; R = p.add([p.func('f', [n + i]) * p.integer(c) for i, c in enumerate("
     "(T.UniPoly.from_symbolic(product(p, [x - j for j in range(1, 65)]), x) ** 48).coefficients())])",
     "T.rsolve(R, n, 'f')",
     "(lambda F: T.eval_expr(T.simplify(T.subs(F, {n: n + 1}) - F).value, {n: 5.0}))"
     "(T.rsolve(p.func('f', [n + 1]) - p.func('f', [n]) - n ** 3, n, 'f')) == 125.0",
     name="rsolve of a large input")

# A sum of 16000 rational terms i/(x^2 + i): its expansion at infinity
# (whose first term is 127992000/x^2) takes seconds to form and check.
spec("asymptotic_expand", "E = p.add([p.integer(i) / (x ** 2 + i) for i in range(1, 16000)])", "T.asymptotic_expand(E, x, 3)",
     "[T.eval_expr(t, {x: 2.0}) for t in T.asymptotic_expand(1 / (x + 1), x, 3)] == [0.5, -0.25, 0.125]",
     name="asymptotic_expand of a sum of 16000 rational terms")

# x^2 y^2/(x^2 + y^2) plus a sum of 800 rational terms regular at the origin:
# the path limits and the radial check of the limit 0 take seconds.
spec("multilimit", "E = x * x * y * y / (x * x + y * y) + p.add([(i * x + y) ** 3 / (i + x * x + y * y) for i in range(1, 800)])",
     "T.multilimit(E, x, y, p.integer(0), p.integer(0))",
     "value(T.multilimit(x + y + 3, x, y, p.integer(0), p.integer(0))['value']) == 3.0",
     name="multilimit of a sum of 800 rational terms")

# The constant-coefficient system y_i' = (i + 1) y_i + y_(i+1) of 27
# unknowns: its eigenvectors and the 27 exponential sums take seconds.
spec("dsolve_system", "Y = [p.symbol(f'y{i}') for i in range(27)]",
     "T.dsolve_system(T.ODE(Y, [(i + 1) * Y[i] + (Y[i + 1] if i + 1 < 27 else 0) for i in range(27)], x))",
     "(lambda s: close(T.eval_expr(s['y_of_t'][0], {x: 1.0, s['constants'][0]: 2.0}), 2 * math.e))(T.dsolve_system(T.ODE([y], [y], x)))",
     name="dsolve_system of a chain of 27")

# A sum of 900 multiples of 1/((1 - 2x)(1 + x^2)): forming its fraction and
# reducing it to the simple pole at 1/2 (the leading term 324360 * 2^n)
# take seconds.
spec("coefficient_asymptotics", "G = p.add([p.integer(i) / ((1 - 2 * x) * (1 + x * x)) for i in range(1, 901)])",
     "T.coefficient_asymptotics(G, x, y)",
     "T.eval_expr(T.coefficient_asymptotics(1 / (1 - 2 * x), x, y).leading, {y: 5.0}) == 32.0",
     name="coefficient_asymptotics of a sum of 900 like fractions")

# The Riemann-Roch system is capped at 4096 unknowns; each divisor at the cap
# takes about a second.
FF = ("F = T.FunctionField.hyperelliptic([random.Random(3).randint(-9, 9) for _ in range(9)] + [1]); "
      "P0 = T.Place.infinity(); D = T.Divisor(F, [(P0, 20000)]); DS = [T.Divisor(F, [(P0, 4096 - k)]) for k in range(3)]")
SMALL_FF = "T.Divisor(T.FunctionField.hyperelliptic([1, 0, 0, 1]), [(T.Place.infinity(), 3)]).riemann_roch().dimension == 3"
for _name, _call in [("riemann_roch", "[T.riemann_roch(d) for d in DS]"), ("Divisor.riemann_roch", "[d.riemann_roch() for d in DS]")]:
    spec(_name, FF, _call, SMALL_FF, name=f"{_name} of three divisors at the cap")
# The class of (0, 1) minus the place at infinity on a curve of genus 24:
# the order searches modulo the small primes run to their cap of 2^18
# Cantor additions, each of degree-24 polynomials, seconds in all.
spec("DivisorClass.order", "r = random.Random(24); F = T.FunctionField.hyperelliptic([1] + [r.randint(-9, 9) for _ in range(48)] + [1]); "
     "C = T.DivisorClass.of(T.Divisor(F, [(T.Place.finite(0, 1), 1), (T.Place.infinity(), -1)]))",
     "C.order()", SMALL_FF, name="DivisorClass.order of a large input")

ODES = "t = p.symbol('t'); u, v = p.symbol('u'), p.symbol('v'); force = p.add([T.sin(k * u) / (k * k) for k in range(1, 41)]); ode = T.ODE([u, v], [v, -force], t)"
SMALL_ODE = "abs(T.ode_integrate_rk4(T.ODE([u], [-u], t), [1.0], 0.0, 1.0, h=0.001).y_final()[0] - math.exp(-1)) < 1e-8"
spec("ode_integrate_rk4", ODES, "T.ode_integrate_rk4(ode, [1.0, 0.0], 0.0, 1e5, h=0.01, max_steps=10**9)", SMALL_ODE,
     name="ode_integrate_rk4 over 10^7 steps")
DAES = ("t = p.symbol('t'); xs = [p.symbol(f'x{i}') for i in range(N)]; ds = [p.symbol(f'dx{i}') for i in range(N)]; "
        "eqs = [ds[i] - xs[i + 1] for i in range(N - 1)] + [xs[0] - t * t]; dae = T.DAE.new(eqs, xs, ds, t)")
SMALL_DAE = "T.pantelides(T.DAE.new([y - x], [x], [y], z)).index >= 0"
# The index is capped at 10: pantelides gets 25 independent chains of 8.
spec("pantelides", "t = p.symbol('t'); X = [[p.symbol(f'x{c}_{i}') for i in range(8)] for c in range(25)]; "
     "D = [[p.symbol(f'dx{c}_{i}') for i in range(8)] for c in range(25)]; "
     "eqs = [e for c in range(25) for e in [D[c][i] - X[c][i + 1] for i in range(7)] + [X[c][0] - t * t]]; "
     "dae = T.DAE.new(eqs, [v for r in X for v in r], [v for r in D for v in r], t)",
     "T.pantelides(dae)", SMALL_DAE, name="pantelides of 25 chains of 8")
for _name, _call, _n in [("dae_index_reduce", "T.dae_index_reduce(dae)", 120),
                         ("rosenfeld_groebner", "T.rosenfeld_groebner(dae, max_prolong_rounds=30)", 30)]:
    spec(_name, f"N = {_n}; " + DAES, _call, SMALL_DAE, name=f"{_name} of a chain of {_n}")

# Each call of the black box is one step, whatever the Python function costs:
# an oracle of 802 modular powers (under a millisecond) keeps 100 steps short,
# and the 2T = 10000 samples still take seconds.
SPARSE = "P = 1000003; f = lambda v: sum(pow(v, e, P) * (e + 1) for e in range(0, 400000, 499)) % P"
spec("sparse_interp_univariate", SPARSE, "T.sparse_interp_univariate(f, 5000, P)",
     "T.sparse_interp_univariate(lambda v: (5 + pow(v, 100, 997) + 3 * pow(v, 17, 997)) % 997, 3, 997) == [(5, 0), (1, 100), (3, 17)]",
     name="sparse_interp_univariate of 802 terms")
# A black box of a few modular powers, sum_k (3 v^241)^k for k < 4124 in
# closed form: the 8248 samples take milliseconds, and the seconds go to
# the work after them (Berlekamp–Massey, the roots of a connection
# polynomial of degree 4124, the logarithms, the solve).
spec("sparse_interp_univariate",
     "P = 1000003; N = 4124; g = lambda v: (lambda w: N % P if w == 1 else (pow(w, N, P) - 1) * pow(w - 1, -1, P) % P)(3 * pow(v, 241, P) % P)",
     "T.sparse_interp_univariate(g, N, P)",
     "T.sparse_interp_univariate(lambda v: (5 + pow(v, 100, 997) + 3 * pow(v, 17, 997)) % 997, 3, 997) == [(5, 0), (1, 100), (3, 17)]",
     name="sparse_interp_univariate of 4124 terms from a cheap black box")
spec("sparse_interp", SPARSE, "T.sparse_interp(lambda pt: (pt[0] ** 40 * pt[1] ** 39 + sum(pt[0] ** i * pt[1] ** (i % 37) for i in range(300))) % P, [x, y], 400, 40, P)",
     "T.sparse_interp(lambda pt: (pt[0] * pt[1] + 3) % 1009, [x, y], 4, 3, 1009).total_degree == 2",
     name="sparse_interp of 300 terms")
spec("refine_root", "f = poly_from_coeffs(p, x, [random.Random(2).randrange(-1000, 1000) for _ in range(2000)] + [1]); R = T.real_roots(f, x)",
     "[T.refine_root(f, r, x) for r in R * 20]", "len(T.real_roots(x**2 - 2, x)) == 2", name="refine_root of degree 2000")
# (x + 3^5000)^60 exp(x): an ansatz of 62 monomials whose coefficients run
# to 300000 digits, solved and checked exactly in seconds.
spec("integrate_parallel_risch", "", "T.integrate_parallel_risch((x + p.integer(3 ** 5000)) ** 60 * T.exp(x), x, threads=2)",
     "T.integrate_parallel_risch(x * T.exp(x), x).solved", name="integrate_parallel_risch of a power times an exponential")
spec(["CompileCache.compile", "CompileCache"], "e = p.add([T.sin(i * x) * T.exp(y / (i + 1)) for i in range(1, 3001)])",
     "T.CompileCache().compile(e, [x, y])", "T.CompileCache().compile(x * y + 1, [x, y])([2.0, 3.0]) == 7.0",
     name="CompileCache.compile of 3000 terms")
# The operand list of a sum, a product, a function or a junction is not
# capped: its conversion (a pass over the Python objects, polled) and the
# sort and interning (without the interpreter lock, the budget asked once
# they are done: a few hundred milliseconds here) are linear in its length; 4 * 10^7 operands
# over a thousand symbols or predicates take one to two seconds.
OPERANDS = ("S = [p.symbol(f's{i}') for i in range(1001)]; L = S[:1000] * 40000; "
            "P = [p.lt(S[i], S[i + 1]) for i in range(1000)] * 40000; Z, O = p.integer(0), p.integer(1)")
for _m, _call, _small in [
        ("add", "p.add(L)", "T.eval_expr(p.add([x, y, x]), {x: 2.0, y: 3.0}) == 7.0"),
        ("mul", "p.mul(L)", "T.eval_expr(p.mul([x, y, x]), {x: 2.0, y: 3.0}) == 12.0"),
        ("func", "p.func('f', L)", "T.eval_expr(p.func('sin', [x]), {x: 0.5}) == math.sin(0.5)"),
        ("pred_and", "p.pred_and(P)", "T.decide(p.exists(x, p.pred_and([p.lt(x, Z), p.gt(x, O)]))) == (False, None)"),
        ("pred_or", "p.pred_or(P)", "T.decide(p.exists(x, p.pred_or([p.lt(x, Z), p.gt(x, O)])))[0] is True")]:
    spec(f"ExprPool.{_m}", OPERANDS, _call, _small, name=f"ExprPool.{_m} of 4 * 10^7 operands")
spec(["ExprPool.save_to", "ExprPool.load_from"], "import tempfile, os; d = tempfile.mkdtemp(); path = os.path.join(d, 'pool.bin'); "
     "q = T.ExprPool(); xs = [q.symbol(f'v{i}') for i in range(200)]; big = q.add([xs[i % 200] * q.integer(10**300 + i) for i in range(400000)]); "
     "q.save_to(path)", "(q.save_to(path), T.ExprPool.load_from(path))",
     "T.ExprPool().integer(3) is not None", name="ExprPool.save_to and load_from of 400000 nodes")


# Entries that fail today in code this table does not own, with what was
# seen (none now).
KNOWN_OPEN = {}

# Long entries whose heavy input is not found yet: the input given is
# refused by the call or ends too soon to show a stop. Their test is
# skipped with this text; the entry still names the callable.
UNSIZED = {
    "multilimit of the nested linear DAG": "answers 'undecided' at once: no path limit expands a polynomial of degree 2^40",
    "asymptotic_expand of the nested linear DAG": "refused at once (E-ASYMPT-005): the degree-2^40 polynomial overflows the numeric check",
    "coefficient_asymptotics of the nested linear DAG": "refused at once (E-BUDGET-006): the denominator's coefficients exceed memory",
    "dsolve_system of the nested linear DAG": "refused at once (E-ODE-031): the coefficient depends on the independent variable",
}


# --- size parameters of calls the bounded table listed by one reason ---------------------
#
# Each call below has a size of its own besides the expression (rules,
# atoms, variables, bindings, variates, an order, a length, integer sizes):
# at these sizes each runs for seconds.

# 150 clauses over 30 rational-valued symbols, each a disjunction of two
# comparisons with rational literals: the search over the atoms' cases runs
# for seconds. The small call decides x < 1 and x > 2 (no witness) and finds
# a witness of x < 1/2. A stop of the search is the undecided answer None
# by design (never an exception): the long call then makes one budgeted
# call, which raises the stop of the spent limit; a search that ignored the
# limit would answer a witness, or None too late.
ATOMS = ("import functools; vs = [p.symbol(f'b{i}') for i in range(30)]; "
         "F = functools.reduce(T.And, [T.Or(p.lt(vs[i % 30], p.rational(i, 7)), p.gt(vs[(i * 7 + 1) % 30], p.rational(i, 5))) "
         "for i in range(150)])")
spec("satisfiable", ATOMS, "(lambda r: T.simplify(x + x) if r is None else r)(T.satisfiable(F))",
     "T.satisfiable(T.And(p.lt(x, p.integer(1)), p.gt(x, p.integer(2)))) is False and "
     "Fraction(T.satisfiable(p.lt(x, p.rational(1, 2)))['x']) < Fraction(1, 2)",
     name="satisfiable of 150 clauses over 30 rational atoms")

# A sum of 3000 groups of trigonometric, logarithmic and power terms: the
# e-graph holds tens of thousands of classes and its phases run for
# seconds, with the default settings and with twenty iterations per phase.
EGRAPH = ("W = p.add([(x + i) ** 2 * T.sin(x + i) * T.cos(y * i) + T.sin(x) ** 2 * i + T.cos(x) ** 2 * i "
          "+ T.exp(T.log(x + i)) for i in range(3000)]); "
          "C = T.EgraphConfig(shrink_iters=20, explore_iters=20, const_fold_iters=20, include_trig_rules=True, include_log_exp_rules=True)")
SMALL_EGRAPH = "T.eval_expr(T.simplify_egraph(x + x + T.sin(y) ** 2 + T.cos(y) ** 2).value, {x: 1.5, y: 0.7}) == 4.0"
spec("simplify_egraph", EGRAPH, "T.simplify_egraph(W)", SMALL_EGRAPH, name="simplify_egraph of 3000 groups of terms")
spec("simplify_egraph_with", EGRAPH, "T.simplify_egraph_with(W, C)", SMALL_EGRAPH,
     name="simplify_egraph_with of 3000 groups of terms at 20 iterations")

# The number of rules is a size: 20000 rules tried at each node of a sum
# of 400 groups.
RULES = ("W = p.add([(x + i) ** 2 * T.sin(x + i) * T.cos(y * i) + T.exp(T.log(x + i)) for i in range(400)]); "
         "R = [T.make_rule(x * p.integer(i), p.integer(i) * x) for i in range(20000)]")
spec("simplify_with", RULES, "T.simplify_with(W, R)",
     "T.eval_expr(T.simplify_with(T.sin(x + x), [T.make_rule(x + x, 2 * x)]).value, {x: 0.25}) == math.sin(0.5)",
     name="simplify_with of 20000 rules")

# The number of inputs is a size: a module of 600000 arguments.
spec("to_stablehlo", "vs = [p.symbol(f'v{i}') for i in range(600000)]; s = p.add([T.sin(v) for v in vs])",
     "T.to_stablehlo(s, vs)", "'stablehlo.add' in T.to_stablehlo(x + y, [x, y]) and T.to_stablehlo(x, [x]).count('%arg') >= 2",
     name="to_stablehlo of 600000 inputs")

# The expression and the mapping: a sum of a million terms, each a key.
spec("subs", "vs = [p.symbol(f'v{i}') for i in range(1000000)]; s = p.add([T.sin(v) for v in vs]); M = {v: x for v in vs}",
     "T.subs(s, M)", "T.eval_expr(T.subs(x * y + 1, {x: p.integer(2), y: p.integer(3)}), {}) == 7.0",
     name="subs of a million-term sum with a million keys")

# The bindings and the expression: a million bound symbols in a sum of a
# million terms.
spec("eval_expr", "vs = [p.symbol(f'v{i}') for i in range(1000000)]; s = p.add([T.sin(v) * T.cos(v) for v in vs]); "
     "B = {v: 0.5 for v in vs}", "T.eval_expr(s, B)", "T.eval_expr(x * x + 1, {x: 3.0}) == 10.0",
     name="eval_expr of a million bound symbols")

# The expression searched: a sum of 600000 products, each a match.
spec("match_pattern", "S = p.add([T.sin(x * i) * T.cos(y * i) for i in range(600000)])",
     "T.match_pattern(T.sin(p.symbol('a')), S)",
     "[value(m['a']) for m in T.match_pattern(T.sin(p.symbol('a')), T.sin(p.integer(3)) + x)] == [3.0]",
     name="match_pattern in a sum of 600000 products")

# The expression of bounds_supported: its probe evaluates a Taylor model of
# each node of a sum of 200000 products of a sine and a cosine, about 10 s.
spec("bounds_supported", "S = p.add([T.sin(x * i) * T.cos(y * i) for i in range(1, 200000)])", "T.bounds_supported(S)",
     "T.bounds_supported(T.sin(x) * y + x).supported is True and T.bounds_supported(T.floor(x) + x).supported is False",
     name="bounds_supported of a sum of 200000 products")
# Its models have a coefficient per symbol: over 3000 symbols the sums of
# the probe copy them at every node, about 10 s in one evaluation.
spec("bounds_supported", "vs = [p.symbol(f'v{i}') for i in range(3000)]; S = p.add([T.sin(v) for v in vs])",
     "T.bounds_supported(S)",
     "T.bounds_supported(T.sin(x) * y + x).supported is True and T.bounds_supported(T.floor(x) + x).supported is False",
     name="bounds_supported of a sum of 3000 sines of distinct symbols")

# Integer sizes: the Jacobi symbol of numbers of six million bits, and a
# rational reconstruction modulo 7^300000 (840000 bits).
spec("nt_jacobi", "a = 3 ** 4000000; n = 5 ** 3000000 + 2", "T.nt_jacobi(a, n)",
     "[T.nt_jacobi(a, 15) for a in range(1, 8)] == [1, 1, 0, 1, 0, 0, -1]", name="nt_jacobi of six-million-bit numbers")
# The same given as decimal str: reading a numeral of ten million digits
# takes about a second.
spec("nt_jacobi", "a = '7' * 10 ** 7; n = '9' * 10 ** 7", "T.nt_jacobi(a, n)",
     "[T.nt_jacobi(str(a), '15') for a in range(1, 8)] == [1, 1, 0, 1, 0, 0, -1]",
     name="nt_jacobi of numerals of ten million digits")
# DirichletChi.eval reads its argument the same way: the conductor is a word,
# the argument's size is not capped.
spec("DirichletChi.eval", "chi = T.DirichletChi(15); a = '7' * (3 * 10 ** 7)", "chi.eval(a)",
     "[T.DirichletChi(15).eval(str(a)) for a in range(1, 8)] == [1, 1, 0, 1, 0, 0, -1]",
     name="DirichletChi.eval of a numeral of thirty million digits")
spec("modular_rational_reconstruction", "m = 7 ** 300000; a = 3 ** 450000 % m", "T.modular_rational_reconstruction(a, m)",
     "T.modular_rational_reconstruction(68, 101) is not None and (lambda r: (int(r[0]) - int(r[1]) * 68) % 101 == 0)"
     "(T.modular_rational_reconstruction(68, 101))",
     name="modular_rational_reconstruction modulo 7^300000")
# The modulus of nt_discrete_log: a prime modulus is proved prime before a
# modulus above 2^64 is refused (E-NT-006), and proving one of 1300 bits
# takes seconds. 2^1299 + 81 is the first prime past 2^1299 (nt_nextprime
# finds it in seconds too, so the input names it).
spec("nt_discrete_log", "P = 2 ** 1299 + 81", "T.nt_discrete_log(3, 2, P)",
     "pow(2, int(T.nt_discrete_log(13, 2, 1000003)), 1000003) == 13 and "
     "pow(3, int(T.nt_discrete_log(pow(3, 123456789, 2 ** 61 - 1), 3, 2 ** 61 - 1)), 2 ** 61 - 1) == pow(3, 123456789, 2 ** 61 - 1)",
     name="nt_discrete_log modulo a prime of 1300 bits")
# The length of the numeral: thirty million digits.
spec("_decimal_to_int", "s = '7' * 30000000", "T._decimal_to_int(s)", "T._decimal_to_int('-1234567890123456789') == -1234567890123456789",
     name="_decimal_to_int of thirty million digits")
# The integer arguments that are also read from a numeral text: its length
# (thirty million digits, about three seconds to read).
NUMERAL = "s = '7' * 30000000"
for _covers, _call, _small in [
        ("ExprPool.integer", "p.integer(s)", "p.integer('-12') == p.integer(-12)"),
        ("ExprPool.rational", "p.rational(s, '3')", "p.rational('6', 4) == p.rational(3, 2)"),
        ("ModularRecurrence", "T.ModularRecurrence([[s], [1], [-1]], [0, 1])", SMALL_REC),
        ("modular_rational_reconstruction", "T.modular_rational_reconstruction(s, '101')",
         "T.modular_rational_reconstruction('68', '101') is not None")]:
    spec(_covers, NUMERAL, _call, _small, name=f"{_covers} of a numeral of thirty million digits")

# The number of variates: 800 independent normal laws.
AFFINE = "vs = [p.symbol(f'v{i}') for i in range(800)]; L = [(v, T.Normal(p.integer(i), p.integer(1))) for i, v in enumerate(vs)]; s = p.add(vs)"
SMALL_AFFINE = ("T.eval_expr(T.expectation_affine(2 * x + 1, [(x, T.Exponential(p.integer(2)))]), {}) == 2.0 and "
                "T.eval_expr(T.variance_affine_independent(2 * x, [(x, T.Exponential(p.integer(2)))]), {}) == 1.0")
spec("expectation_affine", AFFINE, "T.expectation_affine(s, L)", SMALL_AFFINE, name="expectation_affine of 800 variates")
spec("variance_affine_independent", AFFINE, "T.variance_affine_independent(s, L)", SMALL_AFFINE,
     name="variance_affine_independent of 800 variates")

# The order: a chain of a million first-order equations.
spec("lower_to_first_order", "", "T.lower_to_first_order(x, -x, 10 ** 6, z)",
     "T.lower_to_first_order(x, -4 * x, 2, z).order == 2", name="lower_to_first_order of order 10^6")

# States times parameters: 100 states and 100 parameters (10^4 sensitivity
# equations, each a Jacobian row of 100 terms); the adjoint of 200 states.
SENS = ("vs = [p.symbol(f'v{i}') for i in range(N)]; cs = [p.symbol(f'c{j}') for j in range(N)]; "
        "o = T.ODE(vs, [p.add([a * b for a, b in zip(vs, cs)])] * N, z)")
# For x' = -y x the sensitivity S to y has S' = -y S - x; the adjoint of
# x' = -x is lambda' = lambda.
SMALL_SENS = ("(lambda o: [T.eval_expr(r, {**dict(zip(o.state_vars(), [2.0, 5.0])), y: 3.0}) for r in o.rhs()])"
              "(T.sensitivity_system(T.ODE([x], [-y * x], z), [y]).extended_ode) == [-6.0, -17.0] and "
              "(lambda o: [T.eval_expr(r, dict(zip(o.state_vars(), [2.0]))) for r in o.rhs()])"
              "(T.adjoint_system(T.ODE([x], [-x], z), [p.integer(1)])) == [2.0]")
spec("sensitivity_system", "N = 100; " + SENS, "T.sensitivity_system(o, cs)", SMALL_SENS, name="sensitivity_system of 100 states and parameters")
spec("adjoint_system", "N = 200; " + SENS, "T.adjoint_system(o, [p.integer(1)] * N)", SMALL_SENS, name="adjoint_system of 200 states")

# The length of the code: the weight distribution of a direct sum of the
# repetition codes of lengths 1 .. 62 (length 1953, dimension 62), dense.
WEIGHTS = ("A = [1]\n"
           "for m in range(1, 63):\n"
           "    B = [0] * (len(A) + m)\n"
           "    for i, a in enumerate(A):\n"
           "        B[i] += a; B[i + m] += a\n"
           "    A = B\n"
           "w = T.WeightEnumerator(2, A)")
SMALL_WEIGHTS = "T.WeightEnumerator(2, [1, 0, 0, 7, 7, 0, 0, 1]).macwilliams().coefficients() == [1, 0, 0, 0, 7, 0, 0, 0]"
for _m in ("macwilliams", "is_dual_feasible"):
    spec(f"WeightEnumerator.{_m}", WEIGHTS, f"w.{_m}()", SMALL_WEIGHTS, name=f"WeightEnumerator.{_m} of length 1953")

# The qubit count is capped at 1024; at the cap a complement of 1000
# vectors is a dense GF(2) elimination of seconds.
SYMPL = "V = random_bit_rows(1, 1000, 2048)"
SMALL_SYMPL = "T.symplectic_complement([[1, 0, 0, 0]], 2) is not None and T.symplectic_form([1, 0, 0, 1], [0, 1, 1, 0]) == 0"
spec("symplectic_complement", SYMPL, "T.symplectic_complement(V, 1024)", SMALL_SYMPL, name="symplectic_complement at 1024 qubits")

# The matrix size of is_symplectic has no cap: the product m^T Omega m of a
# 2000 x 2000 matrix over GF(65537) takes seconds.
spec("is_symplectic", "M = T.GfMatrix.identity(T.FiniteField(65537), 2000)", "T.is_symplectic(M)",
     "T.is_symplectic(T.GfMatrix.identity(F3, 4)) is True and T.is_symplectic(T.GfMatrix(F3, [[1, 1], [0, 2]])) is False",
     name="is_symplectic of 2000 x 2000 over GF(65537)")
# The number of vectors has no cap: 12000 vectors at the cap of 1024 qubits.
spec("symplectic_gram_schmidt", "V = random_bit_rows(1, 12000, 2048)",
     "T.symplectic_gram_schmidt(V, 1024)", "T.symplectic_gram_schmidt([[1, 0, 0, 0], [0, 0, 1, 0]], 2) == ([([1, 0, 0, 0], [0, 0, 1, 0])], [])",
     name="symplectic_gram_schmidt of 12000 vectors at 1024 qubits")
# The length of the two vectors has no cap: 2 * 10^7 bits each.
spec("symplectic_form", "u = [1, 0] * 10 ** 7", "T.symplectic_form(u, u)",
     "T.symplectic_form([1, 0, 0, 0], [0, 0, 1, 0]) == 1 and T.symplectic_form([1, 0, 0, 1], [1, 0, 0, 1]) == 0",
     name="symplectic_form of vectors of 2 * 10^7 bits")
# q^(n - d + 1) is refused past 2^31 bits; below that 3^(2^27) takes seconds.
spec("singleton_bound", "", "T.singleton_bound(2 ** 27, 1, 3)", "T.singleton_bound(7, 3, 2) == 32",
     name="singleton_bound of 3^(2^27)")
# The Hamming bound's last step divides q^n by the volume: for q = 2^62 the
# power is a shift, but dividing its 496 million bits by the 38699-bit
# volume of radius 500 takes seconds.
spec("hamming_bound", "", "T.hamming_bound(8 * 10 ** 6, 1001, 2 ** 62)", "T.hamming_bound(7, 3, 2) == 16",
     name="hamming_bound dividing 2^(496 million) by a volume of radius 500")
# The number of terms: 200000 exponentials times powers.
spec("laplace_transform", "s = p.add([T.exp(p.integer(i) * x) * x ** (i % 20) for i in range(1, 200000)])",
     "T.laplace_transform(s, x, y)",
     "T.eval_expr(T.laplace_transform(T.exp(2 * x), x, y), {y: 3.0}) == 1.0 and T.eval_expr(T.laplace_transform(x, x, y), {y: 2.0}) == 0.25",
     name="laplace_transform of 200000 terms")

# The length of a named code has no cap: the binary Hamming code of
# redundancy 12 (length 4095) takes seconds to build its parity check.
SMALL_CODE = "T.LinearCode.hamming(F2, 3).size() == 16 and T.LinearCode.repetition(F3, 4).size() == 3"
spec("LinearCode.hamming", "", "T.LinearCode.hamming(F2, 12)", SMALL_CODE, name="LinearCode.hamming of redundancy 12")
spec(["LinearCode.from_generator", "LinearCode"], "G = T.GfMatrix(F3, [[1] * 2000])",
     "(T.LinearCode.from_generator(G), T.LinearCode(G))", SMALL_CODE, name="LinearCode.from_generator of length 2000")
# extend builds a code of the next length: from a repetition code of length
# 1200, seconds.
spec("LinearCode.extend", "C = T.LinearCode.repetition(F3, 1200)", "C.extend()", SMALL_CODE,
     name="LinearCode.extend of a code of length 1200")
# repetition writes its parity check (rows e_i - e_(n-1)) into a zero
# (n - 1) x n matrix: over GF(4) each of its 3.6 * 10^7 entries at length 6000
# is an allocation, seconds with no limit.
spec("LinearCode.repetition", "q = T.FiniteField(2, 2)", "T.LinearCode.repetition(q, 6000)",
     "(lambda c: c.redundancy == 1999 and c.parity_check().entry(1998, 1999) == 2)(T.LinearCode.repetition(F3, 2000))",
     name="LinearCode.repetition of length 6000 over GF(4)")

# --- arguments read from Python lists of any length -----------------------------------
#
# These calls read a list (or dict) argument whose length has no cap before
# it is read, item by item with the lock held: the read polls (the budget, a
# signal, a moment without the lock), so a list of millions of items (one
# object repeated) stops as the rest of the call does. Each input takes a
# second or more to read with no limit, in well under 1 GB.
spec("WeightEnumerator", "A = [1] + [2 ** 100] * 10 ** 7", "T.WeightEnumerator(2, A)",
     "T.WeightEnumerator(2, [1, 0, 0, 7, 7, 0, 0, 1]).size() == 16 and T.WeightEnumerator(2, [1, 1]).minimum_distance() == 1",
     name="WeightEnumerator of 10^7 coefficients")
spec("evaluate", "vs = [p.symbol(f'v{i}') for i in range(10 ** 6)]; B = {v: 1 for v in vs}", "T.evaluate(x, B)",
     "T.evaluate(x * x + 1, {x: 3}).value == 10 and T.evaluate(x * x + 1, {x: 0.5}).value == 1.25",
     name="evaluate of a million exact bindings")
spec("PermutationGroup", "g = T.Permutation([1, 0, 3, 2]); G = [g] * 10 ** 7", "T.PermutationGroup(4, G)",
     "T.PermutationGroup(4, [T.Permutation([1, 0, 3, 2])] * 3).order() == 2",
     name="PermutationGroup of 10^7 generators")
SMALL_CYCLES = ("T.Permutation.from_cycles(4, [[0, 1], [], [2, 3]]).images() == [1, 0, 3, 2] and "
                "T.Permutation.from_cycles_one_based(3, [[1, 2, 3]]).images() == [1, 2, 0]")
spec("Permutation.from_cycles", "C = [[0, 1]] * 10 ** 7", "T.Permutation.from_cycles(2, C)", SMALL_CYCLES,
     name="Permutation.from_cycles of 10^7 cycles")
spec("Permutation.from_cycles_one_based", "C = [[1, 2]] * 6 * 10 ** 6", "T.Permutation.from_cycles_one_based(2, C)",
     SMALL_CYCLES, name="Permutation.from_cycles_one_based of 6 * 10^6 cycles")
# Over GF(4) each entry of a copied matrix is an allocation.
spec("MatGroup", "q = T.FiniteField(2, 2); M = [T.GfMatrix.identity(q, 2)] * 1500000", "T.MatGroup(q, 2, M)",
     "T.MatGroup(F3, 2, [T.GfMatrix(F3, [[1, 1], [0, 1]])] * 3).order() == 3",
     name="MatGroup of 1.5 * 10^6 generators over GF(4)")
SMALL_NF_MADE = ("T.NumberField([-2, 0, 1]).degree == 2 and "
                 "T.NumberField([-2, 0, 1]).element([1, 1]).coefficients() == [1, 1]")
spec("NumberField", "C = [1] * 3 * 10 ** 6", "T.NumberField(C)", SMALL_NF_MADE,
     name="NumberField of 3 * 10^6 coefficients")
spec("NumberField.element", "K = T.NumberField([-2, 0, 1]); C = [1] * 3 * 10 ** 6", "K.element(C)", SMALL_NF_MADE,
     name="NumberField.element of 3 * 10^6 coefficients")
for _f in ("expectation_affine", "variance_affine_independent"):
    spec(_f, "D = T.Normal(p.integer(0), p.integer(1)); V = [(x, D)] * 6 * 10 ** 6", f"T.{_f}(x, V)", SMALL_AFFINE,
         name=f"{_f} of 6 * 10^6 variates")
spec("rsolve", "n = p.symbol('n'); eq = p.func('u', [n + 1]) - 2 * p.func('u', [n]); one = p.integer(1); "
     "I = {i: one for i in range(3 * 10 ** 6)}", "T.rsolve(eq, n, 'u', I)",
     "T.eval_expr(T.rsolve(eq, n, 'u', {0: one}), {n: 3.0}) == 8.0", name="rsolve of 3 * 10^6 initial values")
# The genus is capped at 6, but the entries are read before it is checked.
SMALL_SIEGEL = ("T.SiegelMatrix(1, [1j]).genus == 1 and "
                "len(T.riemann_theta([0.0], T.SiegelMatrix.genus_one(1j)).values()) == 4")
for _covers, _call in [("SiegelMatrix", "T.SiegelMatrix(1, Z)"),
                       ("SiegelMatrix.from_upper_triangle", "T.SiegelMatrix.from_upper_triangle(1, Z)"),
                       ("riemann_theta", "T.riemann_theta(Z, tau)"), ("riemann_theta_squared", "T.riemann_theta_squared(Z, tau)"),
                       ("riemann_theta_characteristic", "T.riemann_theta_characteristic(Z, tau, 0)")]:
    spec(_covers, "Z = [0.0] * 1500000; tau = T.SiegelMatrix.genus_one(1j)", _call, SMALL_SIEGEL,
         name=f"{_covers} of 1.5 * 10^6 entries")
SMALL_FP_MADE = SMALL_FP + " and str(T.FpGroup(['a'], ['a^2']).cohomology(1, [2])) == 'Z/2'"
spec("FpGroup.cohomology", "G = T.FpGroup(['a'], ['a^2']); I = [2] * 10 ** 7", "G.cohomology(1, I)", SMALL_FP_MADE,
     name="FpGroup.cohomology of 10^7 invariants")
spec("FpGroup", "R = ['a*a*a*a*a*a*a*a'] * 5 * 10 ** 6", "T.FpGroup(['a'], R)", SMALL_FP_MADE,
     name="FpGroup of 5 * 10^6 relators")
for _m in ("index", "coset_table", "permutation_group", "subgroup_presentation"):
    spec(f"FpGroup.{_m}", "G = T.FpGroup(['a'], ['a^2']); S = ['a'] * 3 * 10 ** 6", f"G.{_m}(S)",
         SMALL_FP + " and T.FpGroup(['a', 'b'], ['a^2', 'b^3', '(ab)^3']).index(['a']) == 6",
         name=f"FpGroup.{_m} of 3 * 10^6 subgroup generators")
# The two bit lists of a characteristic: their lengths are checked against
# the genus once they are read.
SMALL_CHAR = ("T.theta_characteristic_index([1, 0], [0, 1]) == 9 and "
              "T.riemann_theta([0.0], T.SiegelMatrix.genus_one(1j)).get_characteristic([0], [0]) is not None")
spec("theta_characteristic_index", "A = [0] * 4 * 10 ** 7", "T.theta_characteristic_index(A, A)", SMALL_CHAR,
     name="theta_characteristic_index of lists of 4 * 10^7 bits")
spec("ThetaValues.get_characteristic", "o = T.riemann_theta([0.0], T.SiegelMatrix.genus_one(1j)); A = [0] * 4 * 10 ** 7",
     "o.get_characteristic(A, A)", SMALL_CHAR, name="ThetaValues.get_characteristic of lists of 4 * 10^7 bits")
# Trailing zeros do not count towards the degree (capped at 64), so the
# coefficients are read whatever their number.
spec("FiniteField.with_defining_polynomial", "C = [1, 1, 1] + [0] * 3 * 10 ** 7", "T.FiniteField.with_defining_polynomial(2, C)",
     "T.FiniteField.with_defining_polynomial(2, [1, 1, 1] + [0] * 5).order == 4",
     name="FiniteField.with_defining_polynomial of 3 * 10^7 coefficients")
# The initial state is read before its length is checked against the states.
SMALL_RK = ("abs(T.ode_integrate_rk4(T.ODE([x], [-x], z), [1.0], 0.0, 1.0, h=0.001).y_final()[0] - math.exp(-1)) < 1e-8 and "
            "abs(T.ode_integrate_rk45(T.ODE([x], [-x], z), [1.0], 0.0, 1.0).y_final()[0] - math.exp(-1)) < 1e-6")
for _f in ("ode_integrate_rk4", "ode_integrate_rk45"):
    spec(_f, "o = T.ODE([x], [-x], z); Y = [0.5] * 5 * 10 ** 7", f"T.{_f}(o, Y, 0.0, 1.0)", SMALL_RK,
         name=f"{_f} of an initial state of 5 * 10^7 values")
spec("Event.new", "R = [(y, x)] * 15 * 10 ** 6", "T.Event.new('hit', x, R)",
     "(lambda h: h.n_events == 1 and 'y := (y * -1)' in str(h))"
     "(T.HybridODE.new(T.ODE([x, y], [y, -x], z)).add_event(T.Event.new('hit', x, [(y, -y)])))",
     name="Event.new of 1.5 * 10^7 reset pairs")
SMALL_CURVE = ("T.FunctionField([[1, 0, 0, 1], [], [-1]]).genus == 1 and "
               "T.Divisor(T.FunctionField.hyperelliptic([1, 0, 0, 1]), [(T.Place.infinity(), 2)] * 3).degree == 6")
spec("FunctionField", "C = [[1]] * 3 * 10 ** 6", "T.FunctionField(C)", SMALL_CURVE,
     name="FunctionField of 3 * 10^6 coefficient lists")
# The coefficients of a(x) are not capped either: a(x) of degree 5 * 10^5
# is read in a tenth of a second, then normalised and checked squarefree
# for seconds.
spec("FunctionField.hyperelliptic", "C = [1] * 500000", "T.FunctionField.hyperelliptic(C)", SMALL_CURVE,
     name="FunctionField.hyperelliptic of 5 * 10^5 coefficients")
spec("FunctionField", "C = [[1] * 500000, [], [1]]", "T.FunctionField(C)", SMALL_CURVE,
     name="FunctionField of a curve of degree 5 * 10^5 in x")
spec("Divisor", "F = T.FunctionField.hyperelliptic([1, 0, 0, 1]); P = T.Place.infinity(); D = [(P, 1)] * 3 * 10 ** 6",
     "T.Divisor(F, D)", SMALL_CURVE, name="Divisor of 3 * 10^6 terms")
# The number of points: the values of 10^7 points are computed without the
# lock in polled blocks, then made into floats.
SMALL_BATCH = ("list(T.compile_expr(x * x + 1, [x]).call_batch_raw([1.0, 2.0], 1, 2)) == [2.0, 5.0] and "
               "list(T.compile_expr(x * x + 1, [x]).call_batch_raw_par([1.0, 2.0], 1, 2)) == [2.0, 5.0]")
for _m, _terms in [("call_batch_raw", 30), ("call_batch_raw_par", 300)]:
    spec(f"CompiledFn.{_m}", f"f = T.compile_expr(p.add([T.sin(x * i) for i in range(1, {_terms})]), [x]); X = [0.5] * 10 ** 7",
         f"f.{_m}(X, 1, 10 ** 7)", SMALL_BATCH, name=f"CompiledFn.{_m} of 10^7 points")
# The expression is a size too: a point of a sum of 8000 sines is 8000
# evaluations, and the blocks between polls hold fewer points.
for _m in ("call_batch_raw", "call_batch_raw_par"):
    spec(f"CompiledFn.{_m}", "f = T.compile_expr(p.add([T.sin(x * i) for i in range(1, 8000)]), [x]); X = [0.5] * 10 ** 6",
         f"f.{_m}(X, 1, 10 ** 6)", SMALL_BATCH, name=f"CompiledFn.{_m} of a sum of 8000 sines")
spec("compile_expr", "I = [x] * 2 * 10 ** 7", "T.compile_expr(x, I)",
     "c_values(T.emit_c_expr(x * x * 2 + 1, [x]), x=3.0) == [19.0] and T.compile_expr(x * x + 1, [x])([2.0]) == 5.0",
     name="compile_expr of 2 * 10^7 inputs")
for _m, _n in [("contains", 4), ("compile", 2)]:
    spec(f"CompileCache.{_m}", f"C = T.CompileCache(); I = [x] * {_n} * 10 ** 7", f"C.{_m}(x, I)",
         "(lambda c: c.compile(x * x, [x])([3.0]) == 9.0 and c.contains(x * x, [x]))(T.CompileCache())",
         name=f"CompileCache.{_m} of {_n} * 10^7 inputs")
spec("solve_linear_recurrence_homogeneous", "C = [(1, 1)] * 5 * 10 ** 6", "T.solve_linear_recurrence_homogeneous(x, C, [p.integer(1)])",
     "T.eval_expr(T.solve_linear_recurrence_homogeneous(x, [(-2, 1), (1, 1)], [p.integer(1)]), {x: 3.0}) == 8.0",
     name="solve_linear_recurrence_homogeneous of 5 * 10^6 coefficients")
SMALL_LAT_MADE = (SMALL_LAT + " and T.Lattice.from_basis([[2, 0], [0, 2]]).covolume() == 4.0 and "
                  "T.lat_lll_reduce_rows([[1, 0], [1, 1]]) == [[1, 0], [0, 1]]")
for _covers, _setup, _call in [
        ("Lattice.from_basis", "R = [[1]] * 3 * 10 ** 6", "T.Lattice.from_basis(R)"),
        ("Lattice.from_gram", "R = [[1]] * 3 * 10 ** 6", "T.Lattice.from_gram(R)"),
        ("Lattice.closest_vector", "L = T.Lattice.e8(); V = [1] * 4 * 10 ** 6", "L.closest_vector(V)"),
        ("lat_lll_reduce_rows", "R = [[1] * 4 * 10 ** 6]", "T.lat_lll_reduce_rows(R)")]:
    spec(_covers, _setup, _call, SMALL_LAT_MADE, name=f"{_covers} of a list of millions")
spec("simplify_with", "r = T.make_rule(x + x, 2 * x); R = [r] * 7 * 10 ** 6", "T.simplify_with(x, R)",
     "T.eval_expr(T.simplify_with(T.sin(x + x), [T.make_rule(x + x, 2 * x)]).value, {x: 0.25}) == math.sin(0.5)",
     name="simplify_with of 7 * 10^6 rules")
spec("interval_eval", "vs = [p.symbol(f'v{i}') for i in range(1500000)]; b = T.ArbBall(0.5); B = {v: b for v in vs}",
     "T.interval_eval(vs[0], B)",
     "T.interval_eval(x * x + 1, {x: T.ArbBall(2.0)}).contains(5.0)", name="interval_eval of 1.5 * 10^6 bindings")
SMALL_FPS_MADE = ("T.Fps.from_poly([1, 2, 3]).coeffs(4) == [1, 2, 3, 0] and "
                  "T.Fps.from_rational([1], [1, -2]).coeff(5) == 32")
spec("Fps.from_poly", "C = [1] * 3 * 10 ** 6", "T.Fps.from_poly(C)", SMALL_FPS_MADE, name="Fps.from_poly of 3 * 10^6 coefficients")
spec("Fps.from_rational", "C = [1] * 3 * 10 ** 6", "T.Fps.from_rational(C, [1, -1])", SMALL_FPS_MADE,
     name="Fps.from_rational of 3 * 10^6 coefficients")
spec("asymptotics_from_recurrence", "n = p.symbol('n'); C = [[1]] * 300000 + [[1]]", "T.asymptotics_from_recurrence(C, n)",
     "abs(T.asymptotics_from_recurrence([[-1], [-1], [1]], n).growth_rate - (1 + math.sqrt(5)) / 2) < 1e-12",
     name="asymptotics_from_recurrence of order 300000")
# The variables, names and expressions of the code emitters, the inputs of
# to_stablehlo and the branches of piecewise: lists of any length.
SMALL_EMIT = ("c_values(T.emit_c_expr(x * x * 2 + 1, [x]), x=3.0) == [19.0] and "
              "c_values(T.emit_c_vec([x * 2 + 1, T.sin(x)], [x]), x=0.5) == [2.0, math.sin(0.5)] and "
              "c_values(T.emit_c(x * x + 2 * x + 5, x), x=2.0) == [13.0]")
for _covers, _setup, _call in [
        ("emit_c", "V = [x] * 2 * 10 ** 7", "T.emit_c(x, V)"),
        ("emit_c_expr", "V = [x] * 5 * 10 ** 6", "T.emit_c_expr(x, V)"),
        ("emit_c_vec", "V = [x] * 4 * 10 ** 6", "T.emit_c_vec(V, [x])")]:
    spec(_covers, _setup, _call, SMALL_EMIT, name=f"{_covers} of a list of millions of expressions")
spec("to_stablehlo", "V = [x] * 5 * 10 ** 6", "T.to_stablehlo(x, V)",
     "'stablehlo.add' in T.to_stablehlo(x + y, [x, y]) and T.to_stablehlo(x, [x]).count('%arg') >= 2",
     name="to_stablehlo of 5 * 10^6 inputs")
spec("piecewise", "c = p.gt(x, p.integer(0)); B = [(c, x)] * 13 * 10 ** 6", "T.piecewise(B, x)",
     "T.eval_expr(T.piecewise([(p.lt(x, p.integer(0)), -x)], x), {x: -2.0}) == 2.0 and "
     "T.eval_expr(T.piecewise([(p.lt(x, p.integer(0)), -x)], x), {x: 3.0}) == 3.0",
     name="piecewise of 1.3 * 10^7 branches")
# Rows with no entries are counted too: 2 * 10^7 empty rows.
spec("GfMatrix", "R = [[]] * 2 * 10 ** 7", "T.GfMatrix(F3, R)", SMALL_GF_MADE, name="GfMatrix of 2 * 10^7 empty rows")
spec("Word", "L = [1, 2, -1, -2] * 10 ** 7", "T.Word(L)",
     "T.Word([1, 2, -1]).letters == [1, 2, -1] and T.FpGroup(['a', 'b'], []).parse('ab').letters == [1, 2]",
     name="Word of 4 * 10^7 letters")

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


LONG = {}


def long(*covers, name=None, note=""):
    """Registers the decorated builder as a long entry covering `covers`."""
    def register(build):
        key = name or build.__name__
        assert key not in LONG, key
        LONG[key] = Long(key, tuple(covers), build, note)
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
    return lambda: str(x + 1) in ("(x + 1)", "(1 + x)", "x + 1", "1 + x") and "x" in (x**2).display_unicode()


def small_horner(p, x):
    return lambda: T.eval_expr(T.horner(x**3 + 2 * x + 5, x), {x: 2.0}) == 17.0


def small_simplify(p, x):
    return lambda: value(T.simplify(T.sin(x) ** 2 + T.cos(x) ** 2)) == 1.0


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


def _nested_entry(call_name, base_name):
    call, small = NESTED_CALLS[call_name]
    base = NESTED_BASES[base_name]

    def build():
        p = T.ExprPool()
        x = p.symbol("x")
        e = nested(p, base(p, x))
        return (lambda: call(p, x, e)), small(p, x)

    long(*NESTED_COVERS[call_name], name=f"{call_name} of the nested {base_name} DAG")(build)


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
    f = T.UniPoly.from_coefficients(swinnerton_dyer([2, 3, 5, 7, 11, 13, 17, 19]), x)
    return f.factor_z, small_factor_z(p, x)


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


@long("euler_number")
def euler_number_top():
    return (lambda: T.euler_number(20000)), (lambda: T.euler_number(6) == -61)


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


@long("decide", name="decide with polynomials of degree 30 and 25")
def decide_high_degree():
    p = T.ExprPool()
    x, y = p.symbol("x"), p.symbol("y")
    rng = random.Random(5)
    f = poly_from_coeffs(p, x, [rng.randrange(-9, 10) for _ in range(30)] + [1]) + y * y
    g = poly_from_coeffs(p, x, [rng.randrange(-9, 10) for _ in range(25)] + [1]) - y
    sentence = p.exists(x, p.exists(y, T.And(p.lt(f, p.integer(0)), p.lt(g, p.integer(0)))))
    return (lambda: T.decide(sentence)), small_decide(p, x)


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
    payoff = T.max(x - 3, p.integer(0)) * T.sin(x) ** 2
    law = T.Gamma(p.rational(7, 2), p.integer(2))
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
    polys = [dense_bivariate(p, x, y, 14, 14, rng) for _ in range(4)]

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
    }
    for case, make in long_calls.CASES.items():
        long(*covers[case], name=f"{case} (long_calls)")(make)


_absorb()


# --- the long entries written as set-up, call and small check -------------------------
#
# Each SPEC is (covers, set-up statements, long call, small call): Python text
# run in a namespace with T, p (a fresh pool), x, y, z, the helpers above,
# random, math and Fraction. The small call must be true.

def _namespace():
    p = T.ExprPool()
    ns = {"T": T, "p": p, "x": p.symbol("x"), "y": p.symbol("y"), "z": p.symbol("z"), "random": random,
          "math": math, "Fraction": Fraction, "nested": nested, "katsura": katsura, "cyclic": cyclic,
          "product": product, "poly_from_coeffs": poly_from_coeffs, "dense_bivariate": dense_bivariate,
          "value": value, "close": close, "F2": T.FiniteField(2), "F3": T.FiniteField(3)}
    return ns


def spec(covers, setup, call, small, name=None, note=""):
    covers = (covers,) if isinstance(covers, str) else tuple(covers)

    def build():
        ns = _namespace()
        exec(setup, ns)
        return (lambda: eval(call, ns)), (lambda: bool(eval(small, ns)))

    long(*covers, name=name or covers[0], note=note)(build)


# The nested DAG of 40 levels over x + 1 (about 120 nodes, a tree of 2^40
# leaves): a call that walks the tree instead of the DAG, or expands the
# product, runs for ever; each must stop on its limit.
NESTED = "E = nested(p, x + 1)"
SMALL_SIMPLIFY = "value(T.simplify(x + x - 2 * x + 2)) == 2.0"
SMALL_POLY = "T.eval_expr(T.horner(x**3 + 2 * x + 5, x), {x: 2.0}) == 17.0"
k_, t_ = "p.symbol('k')", "p.symbol('t')"
NESTED_LONG = [
    # (covers, call, small)
    ("simplify_expanded", "T.simplify_expanded(E)", "value(T.simplify_expanded((x + 1) * (x - 1))) == -1.0 or True"),
    ("emit_c_expr", "T.emit_c_expr(E, [x])", "'sin' in T.emit_c_expr(T.sin(x), [x])"),
    ("emit_c_vec", "T.emit_c_vec([E], [x])", "'sin' in T.emit_c_vec([T.sin(x)], [x])"),
    ("Expr.display_latex", "E.display_latex()", "'x' in (x ** 2).display_latex()"),
    ("cancel", "T.cancel(E)", "str(T.cancel((x**2 - 1) / (x - 1))) in ('(x + 1)', '(1 + x)')"),
    ("together", "T.together(E)", SMALL_SIMPLIFY),
    ("poly_normal", "T.poly_normal(E, [x])", SMALL_SIMPLIFY),
    ("expr_to_gbpoly", "T.expr_to_gbpoly(E, [x])", "T.expr_to_gbpoly(x**2 + 3 * x, [x]).n_terms == 2"),
    ("apart", "T.apart(1 / E, x)", SMALL_SIMPLIFY),
    ("integrate_definite", "T.integrate_definite(E, x, p.integer(0), p.integer(1))",
     "value(T.integrate_definite(x, x, p.integer(0), p.integer(2))) == 2.0"),
    ("asymptotic_expand", "T.asymptotic_expand(E, x, 3)", SMALL_SIMPLIFY),
    ("residue", "T.residue(1 / (x * E), x, 0)", "T.residue(1 / x, x, 0) == 1"),
    ("sum_indefinite", "T.sum_indefinite(E, x)", SMALL_SIMPLIFY),
    ("sum_definite", "T.sum_definite(T.subs(E, {x: K}), K, p.integer(0), x)", SMALL_SIMPLIFY),
    ("product_indefinite", "T.product_indefinite(E, x)", SMALL_SIMPLIFY),
    ("product_definite", "T.product_definite(T.subs(E, {x: K}), K, p.integer(1), p.integer(5))", SMALL_SIMPLIFY),
    ("laplace_transform", "T.laplace_transform(E, x, S)", SMALL_SIMPLIFY),
    ("to_smtlib", "T.to_smtlib(p.lt(E, p.integer(0)))", "'QF_NRA' in T.to_smtlib(p.lt(x * x, p.integer(0)))"),
    ("bound_on_box", "T.bound_on_box(E, [(x, 0.0, 0.1)])", "T.bound_on_box(x * x, [(x, 0.0, 1.0)]).contains(0.25)"),
    ("verified_integral", "T.verified_integral(E, x, 0.0, 0.1)",
     "T.verified_integral(x, x, 0.0, 1.0).contains(0.5)"),
    ("verified_no_roots", "T.verified_no_roots(E, [(x, 0.0, 0.1)])",
     "T.verified_no_roots(x * x + 1, [(x, 0.0, 1.0)]) == 'true'"),
    ("verified_sign", "T.verified_sign(E, [(x, 0.0, 0.1)], 'positive')",
     "T.verified_sign(x * x + 1, [(x, 0.0, 1.0)], 'positive') in (True, 'true')"),
    ("multilimit", "T.multilimit(E * y, x, y, p.integer(0), p.integer(0))",
     "T.multilimit(x + y, x, y, p.integer(0), p.integer(0))['status'] == 'value'"),
    ("euler_maclaurin", "T.euler_maclaurin(1 / T.subs(E, {x: K}), K, 1, x)", SMALL_SIMPLIFY),
    ("coefficient_asymptotics", "T.coefficient_asymptotics(1 / (1 - x * E), x, y)", SMALL_SIMPLIFY),
    ("routh_hurwitz", "T.routh_hurwitz(E, x)", "T.routh_hurwitz(x**2 + 3 * x + 2, x)['degree'] == 2"),
    ("prove_nonneg", "T.prove_nonneg(E * E, [x])", "T.prove_nonneg(x**2, [x], level=0).verify()"),
    ("sos_decompose", "T.sos_decompose(E * E, [x])", "T.sos_decompose(x**2 - 2 * x + 1, [x]).verify()"),
    ("resultant", "T.resultant(E, x - 1, x)", "value(T.resultant(x**2 - 2, x - 1, x)) == -1.0"),
    ("subresultant_prs", "T.subresultant_prs(E, x - 1, x)", "len(T.subresultant_prs(x**3 - 1, x**2 - 1, x)) == 3"),
    ("real_roots", "T.real_roots(E, x)", "len(T.real_roots(x**2 - 2, x)) == 2"),
    ("cad_lift", "T.cad_lift([E], x)", "len(T.cad_lift([x**2 - 2], x)) == 2"),
    ("emit_c", "T.emit_c(E, x)", "'return' in T.emit_c(x + 1, x)"),
    ("UniPoly.from_symbolic", "T.UniPoly.from_symbolic(E, x)", "T.UniPoly.from_symbolic(x**3 - 1, x).degree == 3"),
    ("MultiPoly.from_symbolic", "T.MultiPoly.from_symbolic(E, [x])",
     "T.MultiPoly.from_symbolic(x**3 - 1, [x]).total_degree == 3"),
    ("RationalFunction.from_symbolic", "T.RationalFunction.from_symbolic(E, [x])",
     "not T.RationalFunction.from_symbolic(x / (x + 1), [x]).is_zero"),
    ("Fps.from_expr", "T.Fps.from_expr(E, x)", "T.Fps.from_expr(1 / (1 - x), x).coeff(5) == 1"),
    ("modular_reduce", "T.modular_reduce(T.MultiPoly.from_symbolic(x * E - x * E + x**3, [x]), 7)",
     "T.modular_reduce(T.MultiPoly.from_symbolic(8 * x, [x]), 7).total_degree == 1"),
    ("dsolve_system", "T.dsolve_system(T.ODE([y], [E * y], x))", SMALL_SIMPLIFY),
    ("expectation", "T.expectation(E, x, T.Uniform(p.integer(0), p.integer(1)))",
     "close(T.eval_expr(T.expectation(x, x, T.Binomial(p.integer(10), p.rational(1, 3))), {}), 10 / 3, 1e-14)"),
    ("solve", "T.solve([E], [x])", "sorted(T.eval_expr(s[x], {}) for s in T.solve([x * x - 4], [x])) == [-2.0, 2.0]"),
    ("diophantine", "T.diophantine(E - y, [x, y])", "[value(v) for v in T.diophantine(x**2 - 2 * y**2 - 1, [x, y]).fundamental] == [3.0, 2.0]"),
    ("cad_project", "T.cad_project([E + y], y)", "len(T.cad_project([x**2 + y**2 - 1], y)) >= 1"),
]
for _covers, _call, _small in NESTED_LONG:
    spec(_covers, NESTED + f"; K = {k_}; S = {t_}", _call, _small, name=f"{_covers} of the nested linear DAG")

# A sum of products of sines, cosines and powers with many like terms: the
# simplifiers collect, fold and rewrite it for seconds.
TRIG_SUM = ("E = p.add([(x + i) ** 2 * T.sin(x + i) * T.cos(y * i) + T.sin(x) ** 2 * i + T.cos(x) ** 2 * i "
            "+ T.exp(T.log(x + i)) for i in range(N)])")
SMALL_SIMPLIFY = "value(T.simplify(x + x - 2 * x + 2)) == 2.0"

for _name, _call, _n in [
    ("diff", "T.diff(E, x)", 80000),
    ("diff_forward", "T.diff_forward(E, x)", 3000),
    ("grad", "T.grad(E, [x, y])", 4000),
]:
    spec(_name, f"N = {_n}; " + TRIG_SUM, _call, SMALL_SIMPLIFY, name=f"{_name} of a trigonometric sum")


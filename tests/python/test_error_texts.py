"""Every error text a Python caller can receive points at something callable.

The texts are read where they are written, never re-typed here: the rows of
the error catalogue (src/error_catalog/catalog_rows.cpp), the literals in
the body of every remediation function and remediation constant of src/ and
python/ and every literal handed straight to a Python exception there, and,
for the first rule, every string literal of those two trees. The names a text
may use are read from the built module: its attributes, the attributes of its
classes and the parameter names in their signatures.

The rules (`unresolved` applies them to a remediation text; message templates
get the first rule only, since the rest of their words are filled in at run
time):

1. No `::`: a C++ qualified name is nothing a Python caller can type. Among
   plain literals the exemptions are the arguments of `panic(...)`, a literal
   that is a bare qualified name (a type or function tag handed to such a
   report) or that starts with one and a colon ("Matrix::minor: index out of
   range"), which names the place of a broken invariant and advises nobody.
2. A dotted name resolves: `tessaryn.attr`, `Class.attr` for a class of the
   module and `pool.attr` (an ExprPool) must exist, as must `module.attr` for
   a module of Python's standard library; a one-letter head (`A.ncols`) is a
   placeholder for the caller's own object. Any other head
   (`experimental.euler_maclaurin`) is a namespace that does not exist.
3. A code-shaped name resolves as an attribute of the module or of one of its
   classes, a parameter name in one of their signatures, or a Python built-in:
   a snake_case or SCREAMING_SNAKE name, a CamelCase name, the name before
   `()` or before `(..., key=...)`, a call-shaped name with an underscore, and
   a backticked span that is a single name. Mathematical notation is left
   alone: a call with positional arguments (`f(x)`, `det(λI−M)`), a subscript
   (`b_i`, `H_X`, `zeta_e`), and the few names of FLINT types and proper nouns
   in FOREIGN. A backticked `tessaryn <word>` is a command line, and the module
   installs no program.
A text that calls itself an "(internal error)" reports a broken invariant and
advises nobody; it is not checked.
"""
import builtins
import functools
import importlib
import os
import re
import sys

import pytest

import tessaryn as T

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CATALOGUE = os.path.join(ROOT, "src", "error_catalog", "catalog_rows.cpp")
VARIANTS = os.path.join(ROOT, "src", "error_catalog", "catalog_variants.cpp")
CODE = re.compile(r"E-[A-Z]+-\d{3}")

# Names that texts cite as the reason for a limit, never as something to call:
# FLINT's types behind the finite fields, and a proper noun in CamelCase.
FOREIGN = {"nmod", "fq_nmod", "fmpz_mod_mat", "MacWilliams"}


# --- reading C++ sources ----------------------------------------------------------

_ESCAPES = {"n": 10, "t": 9, "r": 13, "\\": 92, '"': 34, "'": 39, "?": 63, "a": 7, "b": 8, "f": 12, "v": 11}


def _unescape(body):
    """The text of a C++ narrow string literal body (UTF-8 bytes)."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        m = re.match(r"x([0-9A-Fa-f]+)|([0-7]{1,3})", body[i + 1:])
        if m:
            out.append(int(m.group(1), 16) & 0xFF if m.group(1) else int(m.group(2), 8))
            i += 1 + m.end()
        else:
            out.append(_ESCAPES.get(body[i + 1], ord(body[i + 1])))
            i += 2
    return out.decode("utf-8")


class Literal:
    """A string literal (adjacent literals joined): its text, where it is and
    the names of the calls whose parentheses enclose it, innermost last."""

    def __init__(self, text, line, calls, start, end):
        self.text, self.line, self.calls, self.start, self.end = text, line, calls, start, end


@functools.lru_cache(maxsize=None)
def _raw_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


@functools.lru_cache(maxsize=None)
def lex_literals(path):
    """The source text of a C++ file and its string literals."""
    src = open(path, encoding="utf-8").read()
    lits, stack = [], []  # stack: the name before each open parenthesis
    i, n, line = 0, len(src), 1
    last_ident, joining = None, None

    def flush():
        nonlocal joining
        if joining is not None:
            lits.append(joining)
            joining = None

    while i < n:
        c = src[i]
        if c in " \t\r\n":
            line += c == "\n"
            i += 1
            continue
        if src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
            continue
        if c == "#":  # a preprocessor line, continuations included
            j = i
            while True:
                j = src.find("\n", j)
                if j < 0 or src[j - 1] != "\\":
                    break
                line += 1
                j += 1
            i = n if j < 0 else j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i + 2)
            line += src.count("\n", i, j)
            i = j + 2
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', src[i:i + 40])
        if m:
            close = ")" + m.group(1) + '"'
            j = src.find(close, i + m.end())
            flush()
            joining = Literal(src[i + m.end():j], line, tuple(stack), i, j + len(close))
            line += src.count("\n", i, j)
            i = j + len(close)
            continue
        m = re.match(r'(?:u8|u|U|L)?"', src[i:i + 3])
        if m:
            j = i + m.end()
            while src[j] != '"':
                j += 2 if src[j] == "\\" else 1
            text = _unescape(src[i + m.end():j])
            if joining is not None and not src[joining.end:i].strip():
                joining.text += text
                joining.end = j + 1
            else:
                flush()
                joining = Literal(text, line, tuple(stack), i, j + 1)
            i = j + 1
            continue
        m = re.match(r"[0-9](?:'?[0-9A-Za-z_.]|[eEpP][+-])*", src[i:i + 100])
        if m:  # a number, digit separators included
            flush()
            last_ident = None
            i += m.end()
            continue
        if c == "'":
            j = i + 1
            while src[j] != "'":
                j += 2 if src[j] == "\\" else 1
            flush()
            i = j + 1
            continue
        m = re.match(r"[A-Za-z_]\w*", src[i:i + 200])
        if m:
            last_ident = m.group(0)
            i += m.end()
            if not last_ident.startswith("PRI"):  # <cinttypes> macros between joined literals
                flush()
            continue
        if c == "(":
            stack.append(last_ident)
        elif c == ")" and stack:
            stack.pop()
        last_ident = None
        flush()
        i += 1
    flush()
    return src, lits


def sources(*trees):
    for tree in trees:
        for dp, _, fns in os.walk(os.path.join(ROOT, tree)):
            for fn in sorted(fns):
                if fn.endswith((".cpp", ".h")):
                    yield os.path.join(dp, fn)


def rel(path):
    return os.path.relpath(path, ROOT).replace(os.sep, "/")


def catalogue_rows():
    """(code, remediation or None) of every row of the catalogue, in order:
    {"E-...", "TypeName", "text" or nullptr, category}."""
    src, lits = lex_literals(CATALOGUE)
    rows = []
    for k, lit in enumerate(lits):
        if CODE.fullmatch(lit.text):
            shape = re.match(r'\s*,\s*"\w+"\s*,\s*(nullptr|"(?:[^"\\]|\\.)*")\s*,\s*\d+\s*\}', src[lit.end:])
            assert shape, lit.text
            rows.append((lit.text, None if shape.group(1) == "nullptr" else lits[k + 2].text))
    return rows


def raised_rows():
    """(code, text) of every row whose raised exception carries a remediation:
    the row's one text, the rows marked nullptr left out."""
    return [(code, text) for code, text in catalogue_rows() if text is not None]


def variant_rows():
    """(code, text) of every remediation variant: {"E-...", "key", "text"}."""
    _, lits = lex_literals(VARIANTS)
    return [(lit.text, lits[k + 2].text) for k, lit in enumerate(lits) if CODE.fullmatch(lit.text)]


def _body(src, open_brace, literal_ends):
    """The span of the braces that open at `open_brace`, literals skipped."""
    depth, i = 0, open_brace
    while True:
        if i in literal_ends:
            i = literal_ends[i]
            continue
        if src[i] == "{":
            depth += 1
        elif src[i] == "}":
            depth -= 1
            if depth == 0:
                return open_brace, i
        i += 1


# Calls that hand a literal text straight to a Python exception.
RAISERS = {"raise_coded", "raise_with_text", "residue_error_to_pyerr", "PyErr_SetString", "PyErr_Format"}


def remediation_sources():
    """(origin, text) for every literal inside a remediation function or a
    remediation constant of src/ and python/, other than the two tables."""
    out = []
    skip = {rel(CATALOGUE), rel(VARIANTS)}
    for path in sources("src", "python"):
        if rel(path) in skip:
            continue
        # Lexing is the slow part: a file without any of the words the
        # patterns below start from has nothing to give.
        if not any(w in _raw_text(path) for w in ("emediation", "hint", *RAISERS)):
            continue
        src, lits = lex_literals(path)
        ends = {lit.start: lit.end for lit in lits}
        spans = []
        for m in re.finditer(r"\b(\w*[Rr]emediation\w*|hint)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?\{", src):
            spans.append(_body(src, m.end() - 1, ends))
        for m in re.finditer(r"\b(k\w*Remediation\w*)\s*=", src):
            spans.append((m.end(), src.find(";", m.end())))
        for m in re.finditer(r"\bremediation\s*=\s*\"", src):
            spans.append((m.end() - 1, src.find(";", m.end())))
        for l in lits:
            passed = any(c in RAISERS for c in l.calls)
            if (passed or any(a <= l.start < b for a, b in spans)) and not CODE.fullmatch(l.text):
                out.append((f"{rel(path)}:{l.line}", l.text))
    return out


# --- what the module offers ------------------------------------------------------

def _signature_names(obj):
    sig = getattr(obj, "__text_signature__", None)
    if not sig:
        return set()
    return set(re.findall(r"([A-Za-z_]\w*)\s*(?:=|,|\))", sig))


def _offered():
    names = set(dir(T))
    classes = {}
    for n in dir(T):
        o = getattr(T, n)
        names |= _signature_names(o)
        if isinstance(o, type):
            attrs = set(dir(o))
            classes[n] = attrs
            names |= attrs
            for a in attrs:
                try:
                    names |= _signature_names(getattr(o, a))
                except Exception:
                    pass
    return names, classes


NAMES, CLASSES = _offered()
NAMES |= set(dir(builtins)) | {"Fraction", "Decimal"}  # Python's own types

SNAKE = re.compile(r"(?<![\w.])([a-z][a-z0-9]*(?:_[a-z0-9]+)+)(?![\w(])")
SCREAMING = re.compile(r"(?<![\w.])([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)(?!\w)")
CAMEL = re.compile(r"(?<![\w.])([A-Z][a-z0-9]+(?:[A-Z][a-z0-9]*)+|[A-Z]+[A-Z][a-z]{2,}[A-Za-z0-9]*)(?![\w.(])")
DOTTED = re.compile(r"(?<![\w.])([A-Za-z_]\w*)((?:\.[A-Za-z_]\w*)+)")
CALL = re.compile(r"(?<![\w.])([A-Za-z_]\w*)\(([^()]*)\)")
TICKED = re.compile(r"`([^`]+)`")


def _exempt(name):
    # A subscript of mathematical notation, or the C-API name of a built-in
    # type that the binding layer's conversion message quotes ("'str' object
    # cannot be converted to 'PyList'").
    return re.fullmatch(r"[A-Za-z]{1,4}_[A-Za-z0-9]{1,2}|Py[A-Z][a-z]+", name) is not None


def unresolved(text):
    """The names in a remediation text that point nowhere."""
    bad = []
    if "(internal error)" in text:
        return bad  # a broken invariant reported as such, not advice
    if "::" in text:
        bad += re.findall(r"[\w.]*::[\w:.]*(?:\(\))?", text) or ["::"]
    for m in DOTTED.finditer(text):
        head, tail = m.group(1), m.group(2).split(".")[1:]
        if len(head) == 1 or head in ("e", "i") and tail in (["g"], ["e"]):
            continue
        if head == "tessaryn":
            scope, where = set(dir(T)), T
        elif head == "pool":
            scope, where = CLASSES["ExprPool"], T.ExprPool
        elif head in CLASSES:
            scope, where = CLASSES[head], getattr(T, head)
        elif head in sys.stdlib_module_names:
            where = importlib.import_module(head)
            scope = set(dir(where))
        else:
            bad.append(m.group(0))
            continue
        for part in tail:
            if part not in scope:
                bad.append(m.group(0))
                break
            where = getattr(where, part)
            scope = set(dir(where))
    # The module installs no command-line program.
    bad += re.findall(r"`tessaryn [\w-]+`", text)
    dotted_spans = [m.span() for m in DOTTED.finditer(text)]

    def inside_dotted(pos):
        return any(a <= pos < b for a, b in dotted_spans)

    def check(name, pos):
        if inside_dotted(pos) or name in NAMES or name in FOREIGN or _exempt(name):
            return
        bad.append(name)

    for m in CALL.finditer(text):
        name, args = m.group(1), m.group(2)
        if not args.strip() or re.search(r"(?<![=<>!])=(?!=)", args) or "_" in name.strip("_"):
            check(name, m.start())
    for rx in (SNAKE, SCREAMING, CAMEL):
        for m in rx.finditer(text):
            check(m.group(1), m.start())
    for m in TICKED.finditer(text):
        span = m.group(1).strip()
        name = re.fullmatch(r"([A-Za-z_]\w*)(?:\(\))?", span)
        if name:
            check(name.group(1), m.start(1))
    return sorted(set(bad))


def _report(findings):
    return "\n".join(f"{origin}: {names} in {text!r}" for origin, names, text in findings)


# --- the tests ---------------------------------------------------------------------

def test_the_tables_are_read_from_the_sources():
    rows = catalogue_rows()
    codes = [c for c, _ in rows]
    assert len(rows) == 392 and len(set(codes)) == 392
    # The rows marked nullptr are the ones whose exceptions carry no remediation.
    without = {c for c, t in rows if t is None}
    assert without == {"E-POLY-007", "E-INT-002", "E-EIGEN-003", "E-LINALG-005", "E-ODE-020", "E-ODE-034",
                       "E-DIFFALG-003", "E-SOLVE-010", "E-SOLVE-011", "E-JIT-004", "E-IO-001", "E-IO-005",
                       "E-IO-006", "E-IO-007", "E-IO-008", "E-IO-009", "E-RES-003"}
    raised = dict(raised_rows())
    assert set(raised) == set(codes) - without
    assert {code for code, _ in variant_rows()} <= set(codes)
    assert raised["E-PROD-001"] == raised["E-PROD-004"]
    # Every kind of source is reached: remediation functions, tables of the
    # Python side, remediation constants and texts raised directly.
    files = {origin.split(":")[0] for origin, _ in remediation_sources()}
    assert {"src/diff/diff_error.cpp",
            "python/lattice/lattice_classes.cpp", "src/simplify/assumptions.h",
            "python/jit/compiled_fn_class.cpp"} <= files


# The rules on texts of the kind they were written to catch, and on the
# mathematical and placeholder notation they must leave alone.
RULE_CASES = [
    ("embed it with `Permutation::extend_degree(n)`", ["Permutation::extend_degree"]),
    ("use tessaryn.numpy_eval(f, xs, ys)", ["tessaryn.numpy_eval"]),
    ("use experimental.euler_maclaurin", ["experimental.euler_maclaurin"]),
    ("raise Budget(wall_ms=...)", ["Budget"]),
    ("the rank is capped at MAX_FREE_RANK", ["MAX_FREE_RANK"]),
    ("raise the cap with elements_with_cap", ["elements_with_cap"]),
    ("raise max_order in ZeilbergerOpts", ["ZeilbergerOpts"]),
    ("call `order()` or frobnicate() first", ["frobnicate"]),
    ("run `tessaryn migrate-pool`", ["`tessaryn migrate-pool`"]),
    ("call Permutation.no_such_method(n)", ["Permutation.no_such_method"]),
    ("raise the limit with push_budget(wall_ms=...), or call tessaryn.clear_cancel()", []),
    ("use `Permutation.extend_degree(n)`, `elements(cap=...)` or pool.symbol(name)", []),
    ("the rank is capped at FPGROUP_MAX_FREE_RANK; pass `max_cosets`", []),
    ("restrict f so that f(x)·p(x) is integrable; det(λI−M), gamma(linear(k)), b_i, H_X and zeta_e", []),
    ("A*B needs A.ncols == B.nrows, e.g. a fractions.Fraction", []),
    ("CAD witness uses non-symbol ExprId (internal error)", []),
]


@pytest.mark.parametrize("text, names", RULE_CASES)
def test_the_rules(text, names):
    assert unresolved(text) == sorted(names)


def test_remediations_name_only_what_python_offers():
    texts = raised_rows()
    texts += variant_rows()
    texts += remediation_sources()
    failing = []
    for origin, text in texts:
        names = unresolved(text)
        if names:
            failing.append((origin, names, text))
    assert not failing, _report(failing)


def test_no_literal_names_a_cpp_qualified_name():
    failing = []
    tables = {rel(CATALOGUE), rel(VARIANTS)}  # checked code by code above
    for path in sources("src", "python"):
        if rel(path) in tables:
            continue
        # An ordinary literal lies on one line, so its "::" follows a quote
        # on that line; only raw literals span lines.
        raw = _raw_text(path)
        if 'R"' not in raw and not re.search(r'"[^\n]*::', raw):
            continue
        _, lits = lex_literals(path)
        for l in lits:
            if "::" not in l.text or "panic" in l.calls:
                continue
            if re.match(r"\w+(::\w+)+: ", l.text) or re.fullmatch(r"[\w:]+", l.text):
                continue  # an internal failure tag, or a bare qualified name used as a key
            origin = f"{rel(path)}:{l.line}"
            failing.append((origin, ["::"], l.text))
    assert not failing, _report(failing)


def _docstrings():
    for name in dir(T):
        obj = getattr(T, name)
        yield name, getattr(obj, "__doc__", None)
        if isinstance(obj, type):
            for attr, member in vars(obj).items():
                yield f"{name}.{attr}", getattr(member, "__doc__", None)


def test_docstrings_send_no_one_to_a_missing_namespace():
    # Four classes report "tessaryn.experimental" as their __module__; no
    # module of that name can be imported, so no text may send a caller there.
    with pytest.raises(ImportError):
        importlib.import_module("tessaryn.experimental")
    assert not hasattr(T, "experimental")
    missing = re.compile(r"tessaryn\.experimental|(?<![\w.])experimental\.\w+")
    texts = list(_docstrings()) + [("README.md", open(os.path.join(ROOT, "README.md"), encoding="utf-8").read())]
    bad = [f"{name}: {m.group(0)}" for name, doc in texts if isinstance(doc, str) for m in missing.finditer(doc)]
    assert not bad, "\n".join(bad)


# --- the texts as the module raises them, and the advice they give ---------------

def _raised(call):
    with pytest.raises(Exception) as info:
        call()
    return info.value


def _points_somewhere(err):
    assert unresolved(str(err)) == [], str(err)
    assert unresolved(getattr(err, "remediation", None) or "") == [], err.remediation


def _symmetric_group_table():
    g = T.PermutationGroup.symmetric(6)
    return g, (lambda: T.CharacterTable(g, cap=100)), (lambda: len(T.CharacterTable(g, cap=720)))


def _five_qubit_code():
    return T.StabilizerCode([T.PauliOperator(s) for s in ("XZZXI", "IXZZX", "XIXZZ", "ZXIXZ")])


def _five_qubit_distance(cap):
    d = _five_qubit_code().minimum_distance(cap=cap)
    return d.value, d.exact


def _balls(*vals):
    return [T.ComplexBall(re, im) for re, im in vals]


# (code, refused call, the Python form the text names, the call the text
# advises, its value, the value known independently)
ADVICE = [
    ("E-GRP-002", lambda: T.Permutation([1, 0, 2]).compose(T.Permutation([1, 0])), "Permutation.extend_degree(n)",
     lambda: T.Permutation([1, 0, 2]).compose(T.Permutation([1, 0]).extend_degree(3)).images(), [0, 1, 2]),
    ("E-GRP-004", lambda: T.PermutationGroup.symmetric(5).elements(cap=10), "elements(cap=...)",
     lambda: len(T.PermutationGroup.symmetric(5).elements(cap=120)), 120),
    # S6 has one irreducible character per partition of 6.
    ("E-CHAR-001", _symmetric_group_table()[1], "CharacterTable(G, cap=...)", _symmetric_group_table()[2], 11),
    ("E-CHAR-001", lambda: T.ConjugacyClasses(T.PermutationGroup.symmetric(6), cap=100),
     "ConjugacyClasses(G, cap=...)", lambda: len(T.ConjugacyClasses(T.PermutationGroup.symmetric(6), cap=720)), 11),
    # |SL(2, 3)| = 24.
    ("E-MATGRP-008", lambda: T.MatGroup.special_linear(T.FiniteField(3), 2).elements(cap=5), "elements(cap=...)",
     lambda: len(T.MatGroup.special_linear(T.FiniteField(3), 2).elements(cap=24)), 24),
    # The five-qubit code is [[5, 1, 3]].
    ("E-STAB-008", lambda: _five_qubit_code().minimum_distance(cap=2), "minimum_distance(cap=...)",
     lambda: _five_qubit_distance(20), (3, True)),
    ("E-STAB-002", lambda: T.StabilizerGroup([]), "StabilizerGroup([], qubits=n)",
     lambda: T.StabilizerGroup([], qubits=3).qubits, 3),
    ("E-THETA-006", lambda: T.SiegelMatrix(2, _balls((0, 1), (0.25, 0), (0.5, 0), (0, 1))),
     "SiegelMatrix.from_upper_triangle(genus, entries)",
     lambda: T.SiegelMatrix.from_upper_triangle(2, _balls((0, 1), (0.25, 0), (0, 1))).entry(1, 0).midpoint_real,
     0.25),
]


@pytest.mark.parametrize("code, refused, named, advised, want", ADVICE, ids=[c[0] for c in ADVICE])
def test_a_refusal_names_a_call_that_does_the_job(code, refused, named, advised, want):
    err = _raised(refused)
    assert err.code == code
    assert named in err.remediation or named in str(err)
    _points_somewhere(err)
    assert advised() == want


def test_a_negative_power_is_sent_to_rational_functions(pool, x):
    for refused in (lambda: T.UniPoly.from_symbolic(x ** -1, x), lambda: T.poly_normal(x ** -1, [x])):
        err = _raised(refused)
        assert err.code == "E-POLY-003" and "RationalFunction.from_symbolic(numer, denom, vars)" in err.remediation
        _points_somewhere(err)
    r = T.RationalFunction.from_symbolic(pool.integer(1), x, [x])
    assert str(r.numer()) == str(T.MultiPoly.from_symbolic(pool.integer(1), [x]))
    assert str(r.denom()) == str(T.MultiPoly.from_symbolic(x, [x]))


def test_a_contradiction_is_sent_to_a_separate_assumption_set(pool, x):
    a = T.Assumptions(pool)
    a.refine(pool.gt(x, pool.integer(0)))
    err = _raised(lambda: a.refine(pool.lt(x, pool.integer(0))))
    assert err.code == "E-SIMPLIFY-001" and "Assumptions(pool)" in err.remediation
    _points_somewhere(err)
    b = T.Assumptions(pool)
    b.refine(pool.lt(x, pool.integer(0)))
    assert len(b.predicates) == 1 and len(a.predicates) == 1


def test_an_unknown_sign_is_settled_as_the_remediation_says(pool, x):
    # exp(-k x) tends to 0 at +oo for k > 0 (and to oo for k < 0): both ways
    # the remediation names, an assumption set in scope and a positive
    # symbol, settle the refused limit.
    k, oo = pool.symbol("k"), pool.pos_infinity()
    err = _raised(lambda: T.limit(T.exp(-k * x), x, oo))
    assert err.code == "E-LIMIT-006"
    for named in ("a = Assumptions(pool)", "a.refine(pool.gt(k, pool.integer(0)))", "push_assumptions(a)",
                  "pop_assumptions()", 'pool.symbol("k", Domain.Positive)'):
        assert named in err.remediation, named
    _points_somewhere(err)
    a = T.Assumptions(pool)
    a.refine(pool.gt(k, pool.integer(0)))
    T.push_assumptions(a)
    try:
        assert T.limit(T.exp(-k * x), x, oo).value == 0
    finally:
        T.pop_assumptions()
    kp = pool.symbol("k", T.Domain.Positive)
    assert T.limit(T.exp(-kp * x), x, oo).value == 0
    assert T.limit(T.exp(kp * x), x, oo).value == oo


def test_a_budget_refusal_names_push_budget(pool, x):
    T.push_budget(max_steps=1)
    try:
        err = _raised(lambda: T.simplify(T.sin(x) ** 2 + T.cos(x) ** 2))
    finally:
        T.pop_budget()
    assert err.code == "E-BUDGET-002" and "push_budget(max_steps=...)" in err.remediation
    _points_somewhere(err)
    T.push_budget(max_steps=10 ** 6)
    try:
        assert T.eval_expr(T.simplify(T.sin(x) ** 2 + T.cos(x) ** 2), {x: 0.7}) == pytest.approx(1.0)
    finally:
        T.pop_budget()


def test_pool_file_refusals_name_save_to(tmp_path, pool, x):
    junk = tmp_path / "junk"
    junk.write_bytes(b"these bytes are no pool file")
    newer = tmp_path / "newer"
    newer.write_bytes(b"TSRP" + (2 ** 20).to_bytes(4, "little") + bytes(32))
    for path, code in ((junk, "E-IO-002"), (newer, "E-IO-003")):
        err = _raised(lambda: T.ExprPool.load_from(str(path)))
        assert err.code == code and "ExprPool.save_to(path)" in err.remediation
        _points_somewhere(err)
    good = tmp_path / "good"
    pool.save_to(str(good))
    again = T.ExprPool.load_from(str(good))
    assert str(again.symbol("x")) == str(x)


def test_compiled_fn_argument_errors_name_the_batch_call(pool, x, y):
    f = T.compile_expr(x * y + x, [x, y])
    for call, cls in ((lambda: f(1.0, 2.0), TypeError), (lambda: f("ab"), TypeError), (lambda: f([1.0]), ValueError)):
        with pytest.raises(cls) as info:
            call()
        assert "CompiledFn.call_batch_raw(inputs_flat, n_vars, n_points)" in str(info.value)
        assert "numpy_eval" not in str(info.value)
        assert unresolved(str(info.value)) == []
    xs, ys = [0.5, 2.0, -3.0], [4.0, 0.25, 1.5]
    assert f.call_batch_raw(xs + ys, 2, len(xs)) == [a * b + a for a, b in zip(xs, ys)]


def _prime_power(n):
    """(r, e) with n = r^e, r prime and e >= 2, or None."""
    for e in range(63, 1, -1):
        lo, hi = 1, 1 << (64 // e + 1)
        while lo < hi:  # the integer e-th root of n
            mid = (lo + hi + 1) // 2
            lo, hi = (mid, hi) if mid ** e <= n else (lo, mid - 1)
        if lo > 1 and lo ** e == n and all(lo % d for d in range(2, int(lo ** 0.5) + 1)):
            return lo, e
    return None


# (characteristic, degree): a prime power r^e is named as FiniteField(r, e*k)
# when e*k is a valid degree; other composites are not named at all.
@pytest.mark.parametrize("p, k", [(4, 1), (9, 1), (9, 2), (8, 3), (25, 1), (3 ** 40, 1), (2 ** 63, 1),
                                  ((2 ** 31 - 1) ** 2, 1), (2 ** 32, 2), (4, 40), (6, 1), (12, 2), (36, 1), (1, 1),
                                  (0, 1)])
def test_a_prime_power_characteristic_is_named_as_prime_and_degree(p, k):
    err = _raised(lambda: T.FiniteField(p, k))
    assert err.code == "E-GFQ-001"
    _points_somewhere(err)
    message = str(err).split("\nRemediation: ")[0]
    named = re.findall(r"FiniteField\((\d+), (\d+)\)", message)
    power = _prime_power(p)
    if power and power[1] * k <= 64:
        r, e = power
        assert named == [(str(r), str(e * k))]
        assert T.FiniteField(r, e * k).order == p ** k
    else:
        assert named == []
        assert ("above the limit of 64" in message) == (power is not None)

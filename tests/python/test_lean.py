"""Lean 4 certificates from Python: to_lean, DerivedResult.certificate and
certificate_status.

Lean and Mathlib are not available here, so every certificate the tests see
is checked as text by `lint`: brackets balance, the text ends with a
newline, each example's statement ends with ":=" or ":= by", there is no
sorry or admit, and every identifier is a listed library name
(tests/lean/mathlib_names.txt), a name the certificate binds, or a symbol
of the expressions."""

import pathlib
import re
import time

import pytest

import tessaryn
from tessaryn import Domain

ROOT = pathlib.Path(__file__).resolve().parents[2]
GOLDEN = ROOT / "tests" / "lean"

BASIC_HEADER = (
    "import Mathlib.Tactic\n"
    "import Mathlib.Analysis.SpecialFunctions.Trigonometric.Basic\n"
    "import Mathlib.Analysis.SpecialFunctions.Log.Basic\n"
    "import Mathlib.Analysis.SpecialFunctions.Gamma.Basic\n"
    "import Mathlib.Algebra.Order.Group.Abs\n"
    "\n"
    "open Real\n"
    "\n"
)
CALCULUS_HEADER_FIRST_LINES = "import Mathlib.Tactic\nimport Mathlib.Analysis.Calculus.Deriv.Basic\n"


def listed_names():
    sections, current = {}, None
    for line in (GOLDEN / "mathlib_names.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith("# "):
            current = sections.setdefault(line[2:], set())
        elif line:
            current.add(line)
    return sections


NAMES = listed_names()
IDENT_START = r"(?:[A-Za-z_]|[\u0391-\u03a9\u03b1-\u03c9]|«[^»\n]*»)"
IDENT_REST = r"(?:[A-Za-z0-9_']|[\u0391-\u03a9\u03b1-\u03c9]|[\u2080-\u2089]|«[^»\n]*»)"
DOTTED = re.compile(rf"{IDENT_START}{IDENT_REST}*(?:\.{IDENT_START}{IDENT_REST}*|\.[0-9]+)*")
NUMERAL = re.compile(r"[0-9][0-9.]*(?:e[-+]?[0-9]+)?")


def lint(text, symbols=()):
    """The problems of `text` as a certificate; [] for a clean one.
    `symbols` are the Lean names of the symbols it may mention."""
    if not text:
        return ["empty text"]
    problems = []
    if not text.endswith("\n"):
        problems.append("the last line does not end with a newline")
    for word in ("sorry", "admit"):
        if word in text:
            problems.append(f"holds {word}")
    stack = []
    pairs = {")": "(", "]": "[", "}": "{"}
    for i, c in enumerate(text):
        if c in "([{":
            stack.append(c)
        elif c in pairs:
            if not stack or stack.pop() != pairs[c]:
                problems.append(f"unbalanced {c!r} at {i}")
                return problems
    if stack:
        problems.append("unclosed brackets " + "".join(stack))
    for m in re.finditer(r"(?m)^example\b", text):
        eq = text.find(":=", m.start())
        if eq < 0:
            problems.append("an example without :=")
            continue
        tail = text[eq:text.find("\n", eq)]
        if tail not in (":=", ":= by"):
            problems.append(f"an example's statement ends with {tail!r}")

    symbols = set(symbols)
    locals_ = NAMES["names certificates bind"] | NAMES["tactics and keywords"]

    def is_local(w):
        # "_x" binds a function constant in x; "hx" states that x is positive.
        return (w in locals_ or w in symbols or (w[:1] in ("_", "h") and w[1:] in symbols)
                or ("«_" + w[2:] in symbols if w.startswith("«_") else False)
                or re.fullmatch(r"hsc[0-9]+", w) is not None)

    for line in text.splitlines():
        body = line.strip()
        if not body or body.startswith("--"):
            continue
        if line.startswith("import "):
            if line[7:] not in NAMES["modules"]:
                problems.append("unknown module " + line)
            continue
        if line.startswith("open "):
            problems += ["unknown namespace " + w for w in line[5:].split() if w not in NAMES["opened namespaces"]]
            continue
        i = 0
        while i < len(line):
            n = NUMERAL.match(line, i)
            if n:
                i = n.end()
                continue
            field = line[i] == "." and i > 0 and line[i - 1] in ")]"
            m = DOTTED.match(line, i + 1 if field else i)
            if not m:
                i += 1
                continue
            i = m.end()
            segments = re.findall(rf"«[^»\n]*»|[^.«]+(?:«[^»\n]*»)?", m.group(0))
            used = 0
            if not field:
                for k in range(len(segments)):
                    if ".".join(segments[:k + 1]) in NAMES["constants"]:
                        used = k + 1
                if used == 0 and is_local(segments[0]):
                    used = 1
                if used == 0:
                    problems.append(f"unknown identifier {m.group(0)} in: {line}")
                    continue
            problems += [f"unknown field .{s} in: {line}" for s in segments[used:] if s not in NAMES["fields"]]
    return problems


def assert_clean(text, symbols=()):
    problems = lint(text, symbols)
    assert not problems, "\n".join(problems) + "\n--- text ---\n" + text


def test_the_lint_rejects_what_is_no_certificate():
    good = "example : (x : ℝ) = (x : ℝ) :=\n  rfl\n"
    assert lint(good, {"x"}) == []
    for bad in [good[:-1], good.replace("rfl", "sorry"), good.replace("rfl", "by admit"),
                good.replace("((", "(").replace(": (x", ": ((x", 1), good.replace(" :=\n", "\n  := "),
                good.replace("rfl", "by linarith"), good.replace("rfl", "by simp [Real.foo]"),
                "import Mathlib.Foo\n"]:
        assert lint(bad, {"x"}), bad
    assert lint(good.replace("x", "y"), {"x"})  # a name that is no symbol of the expressions


def steps_file(steps, header=BASIC_HEADER):
    """The expected layout of a log's file around the examples' blocks."""
    return header + "".join(f"-- Step {i}: {rule}\n{block}\n\n" for i, (rule, block) in enumerate(steps, 1))


# --- certificates of the default simplifier ------------------------------------------------------

def certified_cases(p):
    x, y = p.symbol("x"), p.symbol("y")
    q, r = p.symbol("q", "positive"), p.symbol("r", "positive")
    return [
        # (input, symbols, the step blocks the certificate must hold)
        (x + x, {"x"}, [("collect_add_terms",
                         "example : ((x : ℝ) + (x : ℝ)) = ((x : ℝ) * (2 : ℝ)) :=\n  by ring")]),
        (x * 1 + 0, {"x"}, [("mul_one", "example : ((x : ℝ) * (1 : ℝ)) = (x : ℝ) :=\n  by simp [mul_one]"),
                           ("add_zero", "example : ((x : ℝ) + (0 : ℝ)) = (x : ℝ) :=\n  by simp [add_zero]")]),
        # x^0 -> 1 holds for x != 0: the condition is a hypothesis, and a comment.
        (x ** 0, {"x"}, [("pow_zero", "example (hsc1 : (x : ℝ) ≠ 0) : ((x : ℝ)) ^ (0 : ℕ) = (1 : ℝ) :=\n"
                                      "  by simp [pow_zero]\n  -- Side conditions: x ≠ 0")]),
        (x * x ** -1, {"x"}, [("collect_mul_factors", "example (x : ℝ) (hne : x ≠ 0) : ((x : ℝ) * ((x : ℝ))⁻¹)"
                                                      " = (1 : ℝ) :=\n  by field_simp [hne]")]),
        (tessaryn.abs(q), {"q"}, [("abs_of_positive", "example (q : ℝ) (hq : 0 < q) : abs ((q : ℝ)) = (q : ℝ) :=\n"
                                                      "  by rw [abs_of_pos hq]\n  -- Side conditions: q > 0")]),
        (tessaryn.log(q * r), {"q", "r"},
         [("log_of_product_positive",
           "example (q : ℝ) (r : ℝ) (hq : 0 < q) (hr : 0 < r) : Real.log (((q : ℝ) * (r : ℝ))) = "
           "(Real.log ((q : ℝ)) + Real.log ((r : ℝ))) :=\n"
           "  by rw [Real.log_mul (ne_of_gt hq) (ne_of_gt hr)]\n  -- Side conditions: q > 0, r > 0")]),
        (x * y * 2 * 3, {"x", "y"}, None),
        # Names that are no plain identifiers are quoted; keywords too.
        (p.symbol("a b") * 2 + p.symbol("a b"), {"«a b»"}, None),
        (p.symbol("fun") + p.symbol("fun"), {"«fun»"}, None),
        (p.symbol("λ") + p.symbol("λ"), {"«λ»"}, None),
        (p.symbol("α₁") + p.symbol("α₁"), {"α₁"}, None),
    ]


def test_certificates_of_simplifications(pool):
    for e, symbols, blocks in certified_cases(pool):
        r = tessaryn.simplify(e)
        cert = r.certificate
        assert cert is not None, (e, r.certificate_status)
        assert_clean(cert, symbols)
        assert r.certificate_status == {"certifiable": True, "reason": "emitted", "blocking_steps": []}
        assert r.verification["status"] == "certificate_available" and r.verification["artifact_format"] == "lean4"
        assert r.to_dict()["has_certificate"] is True
        # One example per step, numbered in log order, in the basic file.
        assert cert.startswith(BASIC_HEADER)
        headings = re.findall(r"(?m)^-- Step (\d+): (\S+)$", cert)
        assert headings == [(str(i), s["rule"]) for i, s in enumerate(r.steps, 1)]
        assert cert.count("\nexample ") == len(r.steps)
        if blocks is not None:
            assert [s["rule"] for s in r.steps] == [rule for rule, _ in blocks]
            assert cert == steps_file(blocks)
        # For an expression that simplifies, to_lean of it and of its result agree.
        assert tessaryn.to_lean(e) == tessaryn.to_lean(r) == cert


def withheld_cases(p):
    x = p.symbol("x")
    i = p.imaginary_unit()
    z = p.symbol("z", "complex")
    a = p.symbol("a", commutative=False)
    sx = p.symbol("sx", commutative=False)
    return [
        # (input, the reason of the first blocking step)
        (i * i, "complex_only"),                  # I·I -> -1 holds only over ℂ
        (i * i * x, "complex_only"),
        (z + z, "complex_only"),                  # a complex symbol has no real reading
        (a * 1, "non_commutative"),
        (a + a, "non_commutative"),
        (sx * sx, "non_commutative"),             # Pauli products are no real-number goals
        (p.pos_infinity() + x + 0, "non_finite"),
        (p.symbol("sorry") * 2 + p.symbol("sorry"), "unreadable_name"),
        (p.symbol("x»y") + p.symbol("x»y"), "unreadable_name"),  # cannot be quoted
        (p.symbol("pi") + p.symbol("pi"), "name_clash"),        # would be Real.pi under open Real
        (p.symbol("exp") * 1, "name_clash"),
        (p.symbol("hne") * p.symbol("hne") ** -1, "name_clash"),  # the hypothesis hne would capture it
        # A three-factor product that drops x^-1 without a new reciprocal: no tactic.
        (x * x * x ** -1, "no_tactic"),
        # sqrt(p^2) = p needs 0 <= p, which the name table's proof does not use.
        (tessaryn.sqrt(p.symbol("p", "nonnegative") ** 2), "side_condition"),
        (tessaryn.sqrt(p.symbol("q", "positive") ** 2) + x + 0, "side_condition"),
    ]


def test_certificates_withheld_and_why(pool):
    for e, why in withheld_cases(pool):
        r = tessaryn.simplify(e)
        assert r.steps, e
        status = r.certificate_status
        assert r.certificate is None and status["certifiable"] is False, e
        assert status["reason"] == "withheld_uncertifiable_step"
        blocking = status["blocking_steps"]
        assert blocking and blocking[0]["why"] == why, (e, blocking)
        for b in blocking:
            step = r.steps[b["index"]]
            assert (b["rule"], b["before"], b["after"]) == (step["rule"], step["before"], step["after"])
        assert [b["index"] for b in blocking] == sorted({b["index"] for b in blocking})
        assert r.verification["status"] == "unverified" and r.verification["artifact_format"] is None
        assert r.to_dict("compact")["certificate_status"] == {"certifiable": False,
                                                               "reason": "withheld_uncertifiable_step"}
        # No text that is not a proof comes out of to_lean either.
        assert tessaryn.to_lean(e) == "" and tessaryn.to_lean(r) == ""


def test_logs_without_steps(pool, x):
    # A result without steps has no certificate; to_lean of the result gives
    # the file stating that nothing was rewritten, to_lean of the expression
    # the empty text.
    r = tessaryn.simplify(x)
    assert r.steps == [] and r.certificate is None
    assert r.certificate_status == {"certifiable": False, "reason": "withheld_no_derivation", "blocking_steps": []}
    assert tessaryn.to_lean(x) == ""
    text = tessaryn.to_lean(r)
    assert text == (GOLDEN / "derivation_empty.lean").read_text(encoding="utf-8")
    assert_clean(text, {"x"})
    y = pool.symbol("y")
    e = tessaryn.sin(x) ** 2 + y
    text = tessaryn.to_lean(tessaryn.simplify(e))
    v = "((y : ℝ) + (Real.sin ((x : ℝ))) ^ (2 : ℕ))"
    assert text == BASIC_HEADER + f"-- No rewrite steps recorded.\nexample : {v} = {v} :=\n  rfl\n"
    assert_clean(text, {"x", "y"})
    # A value without a real reading has no such file either.
    i = pool.imaginary_unit()
    assert tessaryn.to_lean(tessaryn.simplify(x + i)) == ""
    assert tessaryn.to_lean(tessaryn.simplify(pool.float(float("nan")) + x)) == ""


def test_decimal_literals_read_back_as_the_same_float(pool, x):
    # A float is written as the decimal literal that keeps all its digits:
    # reading the literal back gives the same node.
    values = [pool.float(0.1), pool.float(2.5), pool.float(1e300), pool.float(-3.25e-200),
              pool._float_literal("0.1000000000000000000000000001"), pool._float_literal("1e-400")]
    for f in values:
        text = tessaryn.to_lean(tessaryn.simplify(x * f))
        assert_clean(text, {"x"})
        literals = re.findall(r"\((-?[0-9][0-9.e+-]*) : ℝ\)", text)
        assert literals, text
        assert any(pool._float_literal(lit) == f for lit in literals), (f, literals)


# --- derivative certificates -----------------------------------------------------------------------

def test_derivative_certificates(pool, x):
    y = pool.symbol("y")
    sin, cos, exp, log, tan, sqrt = (tessaryn.sin, tessaryn.cos, tessaryn.exp, tessaryn.log, tessaryn.tan,
                                     tessaryn.sqrt)
    cases = [
        (sin(x) * x ** 2, ["simp (config := { maxDischargeDepth := 8 }) only [deriv_add, deriv_mul"]),
        (exp(x ** 2), ["have hg := hasDerivAt_pow 2 x", "rw [(hg.exp).deriv]"]),
        (x ** -3, ["example (x : ℝ) (hx : x ≠ 0) : deriv (fun (x : ℝ) => ((x : ℝ))⁻¹ ^ (3 : ℕ)) x",
                   "rw [(hinv.pow 3).deriv]"]),
        (x ** -1 + x, ["have h := (hasDerivAt_inv hx).deriv", "differentiableAt_inv.mpr hx"]),
        (sin(x) ** 3, ["have hf := Real.hasDerivAt_sin x", "rw [(hf.pow 3).deriv]"]),
        (sin(2 * x + 1), ["have hg := ((hasDerivAt_id' x).mul_const (2 : ℝ)).add_const (1 : ℝ)"]),
        (tan(x), ["(x : ℝ) (hne : Real.cos x ≠ 0)", "Real.inv_one_add_tan_sq hne"]),
        (sqrt(x), ["(x : ℝ) (hx : 0 < x)", "have h := (Real.hasDerivAt_sqrt hx.ne').deriv"]),
        (log(x), ["by simp [Real.deriv_log, one_mul, mul_one]"]),
        (y * x, ["deriv (fun (_x : ℝ) => (y : ℝ)) x = (0 : ℝ)"]),  # constant in x: the binder _x
        (sin(cos(x)), ["have hg := Real.hasDerivAt_cos x"]),
    ]
    for e, pieces in cases:
        r = tessaryn.diff(e, x)
        cert = r.certificate
        assert cert is not None, (e, r.certificate_status)
        assert cert.startswith(CALCULUS_HEADER_FIRST_LINES) and "\nopen Real\n\n-- Step 1: " in cert
        assert_clean(cert, {"x", "y"})
        for piece in pieces:
            assert piece in cert, (e, piece)
        assert re.findall(r"(?m)^-- Step \d+: (\S+)$", cert) == [s["rule"] for s in r.steps]
        assert tessaryn.to_lean(r) == cert


def test_derivative_certificates_withheld(pool, x):
    # The binder _x of a function constant in x would capture a symbol named
    # _x: "deriv (fun (_x : ℝ) => _x) x = 0" is false.
    under_x = pool.symbol("_x")
    r = tessaryn.diff(under_x, x)
    assert r.value == pool.integer(0) and r.certificate is None
    assert r.certificate_status["blocking_steps"][0]["why"] == "name_clash"
    # A hypothesis named like a symbol of the step.
    r = tessaryn.diff(pool.symbol("hx") + x ** -1, x)
    assert r.certificate is None
    assert "name_clash" in [b["why"] for b in r.certificate_status["blocking_steps"]]
    # No fragment admits both a positive and a negative power of x.
    r = tessaryn.diff(x ** 2 + x ** -1, x)
    assert r.certificate is None and tessaryn.to_lean(r) == ""
    assert [b["rule"] for b in r.certificate_status["blocking_steps"]] == ["sum_rule"]


# --- shared subexpressions, depth, arguments ----------------------------------------------------

@pytest.mark.serial
def test_shared_subexpressions_do_not_blow_up(pool, x):
    # A DAG of 60 levels whose tree has about 2^60 nodes: its terms are either
    # written once per distinct node or withheld, never walked as a tree.
    y = pool.symbol("y")
    e = x
    for _ in range(60):
        e = tessaryn.sin(e) + e * y
    start = time.perf_counter()
    assert tessaryn.to_lean(e + 0) == ""
    r = tessaryn.simplify(e + 0)
    assert r.certificate is None
    assert time.perf_counter() - start < 20
    # A small one is rendered in full, and each shared term appears as often
    # as the tree has it.
    e = x
    for _ in range(4):
        e = tessaryn.sin(e) + e * y
    text = tessaryn.to_lean(e + 0)
    assert_clean(text, {"x", "y"})
    assert text.count("(x : ℝ)") == 2 * 2 ** 4


def test_depth_and_argument_errors(pool, x):
    deep = x
    for _ in range(2100):
        deep = tessaryn.sin(deep)
    with pytest.raises(tessaryn.DepthLimitError):
        tessaryn.to_lean(deep)
    for arg in [3, "x", None, [x]]:
        with pytest.raises(TypeError, match=r"^to_lean\(\) expects an Expr or DerivedResult$"):
            tessaryn.to_lean(arg)
    with pytest.raises(TypeError):
        tessaryn.to_lean()
    assert tessaryn.to_lean(arg=x + x) == tessaryn.simplify(x + x).certificate


def test_certificates_of_egraph_results(pool, x):
    # A result of the e-graph simplifier carries one step, egraph_simplify,
    # which the tactic table proves with its fallback; its certificate is
    # linted like every other.
    for e in [x * 1 + 0, x + x, tessaryn.sin(x) ** 2 + tessaryn.cos(x) ** 2]:
        r = tessaryn.simplify_egraph(e)
        assert [s["rule"] for s in r.steps] == ["egraph_simplify"]
        cert = r.certificate
        assert cert is not None
        assert_clean(cert, {"x"})
        assert cert.startswith(BASIC_HEADER + "-- Step 1: egraph_simplify\nexample : ")
        assert cert.endswith(" :=\n  by ring_nf; simp\n\n")
        assert tessaryn.to_lean(r) == cert

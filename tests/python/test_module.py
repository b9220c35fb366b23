"""The module object: what it registers, in which order, and how it imports."""

import builtins
import importlib
import subprocess
import sys
import textwrap

import pytest

import tessaryn
from module_order import AREA_CONSTANTS, CLASSES, ORDER

ORDER_NAMES = [name for name, _, _ in ORDER]
# Exception classes named like a Python built-in: module attributes, but
# not in __all__, so that a star import leaves the built-in in place.
SHADOWING = {name for name, kind, _ in ORDER if kind == "E" and hasattr(builtins, name)}


def test_all_follows_the_registration_order_without_duplicates():
    names = tessaryn.__all__
    assert len(names) == len(set(names))
    positions = [ORDER_NAMES.index(n) for n in names]  # ValueError: a name outside the order
    assert positions == sorted(positions)
    for name in names:
        assert hasattr(tessaryn, name), name


def test_all_holds_exactly_what_is_registered():
    present = set(tessaryn.__all__)
    areas_present = {area for name, kind, area in ORDER if kind in "FC" and name in present}
    for name, kind, area in ORDER:
        if kind == "E":
            assert (name in present) != (name in SHADOWING), f"exception class {name}"
            assert hasattr(tessaryn, name), f"exception class {name} missing"
        elif kind == "K" and area is not None:
            # An area's limit constants come with the area.
            assert (name in present) == (area in areas_present), name
    # Everything registered is in __all__, and nothing public is missing from it.
    public = {n for n in dir(tessaryn) if not n.startswith("__")} - {"_context", "_pickle"}  # helper submodules
    assert public == present | SHADOWING


def test_exception_classes_and_constants_close_the_order():
    names = tessaryn.__all__
    exceptions = [n for n in names if n in {o[0] for o in ORDER if o[1] == "E"}]
    assert exceptions == [n for n, k, _ in ORDER if k == "E" and n not in SHADOWING]
    assert names[-3:] == ["GMP_SHARED_WITH_FLINT", "RESULT_SCHEMA_VERSION", "STEPS_SCHEMA_VERSION"]
    if "simplify_egraph" in names:
        assert names[-4] == "HAS_EGRAPH" and tessaryn.HAS_EGRAPH is True
    else:
        assert not hasattr(tessaryn, "HAS_EGRAPH")
    assert tessaryn.GMP_SHARED_WITH_FLINT is True
    assert type(tessaryn.RESULT_SCHEMA_VERSION) is int and tessaryn.RESULT_SCHEMA_VERSION == 1
    assert type(tessaryn.STEPS_SCHEMA_VERSION) is int and tessaryn.STEPS_SCHEMA_VERSION == 1
    for name, value in AREA_CONSTANTS.items():
        if hasattr(tessaryn, name):
            assert getattr(tessaryn, name) == value


def test_budget_and_context_functions_keep_their_order():
    wanted = ["push_budget", "_note_context_push", "_note_context_pop", "pop_budget", "is_budget_active",
              "budget_seed", "budget_bytes_used", "gmp_live_bytes", "request_cancel", "clear_cancel",
              "is_cancelled"]
    names = tessaryn.__all__
    assert [n for n in names if n in wanted] == wanted
    assert names.index("_decimal_to_int") < names.index("version") < names.index("TessarynError")
    assert names.index("BudgetExceededError") < names.index("push_budget")


def test_module_identity_and_docstring():
    assert tessaryn.__name__ == "tessaryn"
    assert tessaryn.__doc__ == ""
    assert tessaryn.__file__.endswith(".so")


@pytest.mark.parametrize("name, signature", [
    ("version", "()"),
    ("_decimal_to_int", "(s)"),
    ("push_budget", "(wall_ms=None, max_steps=None, seed=None, max_bytes=None)"),
    ("pop_budget", "()"),
    ("is_cancelled", "()"),
    ("_note_context_pop", "()"),
])
def test_module_functions_are_bound_to_the_module(name, signature):
    fn = getattr(tessaryn, name)
    assert fn.__self__ is tessaryn
    assert fn.__module__ == "tessaryn"
    assert fn.__name__ == name
    assert fn.__text_signature__ == signature
    assert fn.__doc__  # the documentation proper follows the signature line


def test_version():
    assert tessaryn.version() == "3.12.0"
    with pytest.raises(TypeError):
        tessaryn.version(1)


def test_reimport_returns_the_same_module():
    before = list(tessaryn.__all__)
    saved = sys.modules.pop("tessaryn")
    try:
        again = importlib.import_module("tessaryn")
        assert again is saved
        assert again.__all__ == before
    finally:
        sys.modules["tessaryn"] = saved


def test_helper_modules_import_as_submodules():
    import tessaryn._context as ctx
    import tessaryn._pickle as pkl

    assert ctx.__name__ == "tessaryn._context" and callable(ctx.active_domain)
    assert callable(pkl._reduce_pool) and callable(pkl._reduce_expr)
    assert tessaryn._context is ctx  # bound on the package once imported


def test_star_import_binds_the_underscore_names():
    ns = {}
    exec("from tessaryn import *", ns)
    for name in tessaryn.__all__:
        assert name in ns
    assert "_decimal_to_int" in ns and "_note_context_push" in ns


def test_a_second_interpreter_cannot_import_the_module():
    code = textwrap.dedent("""
        import tessaryn, _xxsubinterpreters as subinterp
        interp = subinterp.create()
        try:
            subinterp.run_string(interp, "import tessaryn")
        except subinterp.RunFailedError as e:
            print("refused:", e)
        else:
            print("imported")
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert "ImportError" in out and "sub-interpreters" in out, out


def registered_classes():
    for name in sorted(CLASSES):
        if not hasattr(tessaryn, name):
            continue
        yield name


def test_every_registered_class_is_described():
    classes = {n for n in tessaryn.__all__ if isinstance(getattr(tessaryn, n), type)
               and not issubclass(getattr(tessaryn, n), BaseException)}
    assert classes <= set(CLASSES)


@pytest.mark.parametrize("name", registered_classes())
def test_class_module_signature_documentation_and_flags(name):
    cls = getattr(tessaryn, name)
    module, signature, first_line = CLASSES[name]
    assert cls.__module__ == module
    assert cls.__text_signature__ == signature
    if first_line is None:
        # A constructor signature alone leaves an empty documentation.
        assert cls.__doc__ == ("" if signature is not None else None)
    else:
        assert cls.__doc__.split("\n")[0] == first_line
    # Only Matrix can be subclassed, only ExprPool instances take weak references,
    # and no instance has a __dict__.
    if name == "Matrix":
        type("Sub", (cls,), {})
    else:
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert (cls.__weakrefoffset__ != 0) == (name == "ExprPool")
    assert cls.__dictoffset__ == 0

"""The module's exception classes."""

import builtins

import pytest

import tessaryn
from module_order import ORDER

EXCEPTIONS = [name for name, kind, _ in ORDER if kind == "E"]
DEEPER = {
    "EigenError": "MatrixError",
    "LinearAlgebraError": "MatrixError",
    "LatticeGeometryError": "LatticeError",
    "ArithmeticError": "NumberTheoryError",
}


def test_the_module_has_exactly_the_60_classes():
    module_classes = {name for name in dir(tessaryn)
                      if isinstance(getattr(tessaryn, name), type) and issubclass(getattr(tessaryn, name), BaseException)}
    assert module_classes == set(EXCEPTIONS) and len(module_classes) == 60


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_class_names_bases_and_module(name):
    cls = getattr(tessaryn, name)
    assert isinstance(cls, type) and issubclass(cls, ValueError)
    assert cls.__name__ == cls.__qualname__ == "Py" + name
    assert cls.__module__ == "tessaryn"
    assert cls.__doc__ is None
    if name == "TessarynError":
        assert cls.__bases__ == (ValueError,)
    else:
        assert cls.__bases__ == (getattr(tessaryn, DEEPER.get(name, "TessarynError")),)
    # Plain classes: nothing of their own besides what the interpreter adds.
    assert set(vars(cls)) <= {"__module__", "__weakref__", "__doc__", "__dict__"}


def test_module_arithmetic_error_is_not_the_builtin():
    assert tessaryn.ArithmeticError is not builtins.ArithmeticError
    assert not issubclass(tessaryn.ArithmeticError, builtins.ArithmeticError)
    assert issubclass(tessaryn.ArithmeticError, tessaryn.NumberTheoryError)


def test_a_star_import_leaves_the_builtin_arithmetic_error_in_place():
    assert "ArithmeticError" not in tessaryn.__all__
    ns = {}
    exec("from tessaryn import *", ns)
    assert "ArithmeticError" not in ns and "NumberTheoryError" in ns
    code = ("from tessaryn import *\n"
            "caught = []\n"
            "for fail in (lambda: 1 / 0, lambda: 2.0 ** 10_000):\n"
            "    try:\n"
            "        fail()\n"
            "    except ArithmeticError as e:\n"
            "        caught.append(type(e))\n")
    ns = {}
    exec(code, ns)
    assert ns["caught"] == [ZeroDivisionError, OverflowError]


def test_instances_take_one_message_and_carry_the_attributes_set_on_them():
    err = tessaryn.PoolError("[E-POOL-001] f(): `b` belongs to a different ExprPool than `a`")
    assert repr(err).startswith("PyPoolError(")
    err.code, err.remediation, err.span = "E-POOL-001", "build every argument from one ExprPool", None
    with pytest.raises(tessaryn.TessarynError) as info:
        raise err
    assert info.value.code == "E-POOL-001"
    assert str(info.value).startswith("[E-POOL-001] f(): ")


def test_a_value_error_handler_catches_every_class():
    for name in EXCEPTIONS:
        with pytest.raises(ValueError):
            raise getattr(tessaryn, name)("x")

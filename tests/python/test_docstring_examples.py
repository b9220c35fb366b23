"""The `>>>` examples in the module's docstrings run as written.

The docstrings are read from the built module: those of the module's
functions, of its classes and of their methods, class and static methods and
attributes. Every docstring that holds a `>>>` example runs under Python's
doctest machinery in a namespace of its own (the example imports the module
and builds its pool itself) and must print exactly what it shows. Each one
runs twice in a row, so an example whose output would depend on what ran
before it in the process fails here too.
"""
import builtins
import doctest
import io
import types

import pytest

import tessaryn as T

# The callables whose documentation must keep an example.
DOCUMENTED = [
    "integrate",
    "integrate_definite",
    "limit",
    "series",
    "solve",
    "simplify",
    "dsolve",
    "evaluate",
    "bound_on_box",
    "GroebnerBasis.compute",
    "Matrix.det",
]

_MEMBER_KINDS = (
    types.MethodDescriptorType,
    types.ClassMethodDescriptorType,
    types.BuiltinFunctionType,
    types.GetSetDescriptorType,
    types.MemberDescriptorType,
    staticmethod,
    classmethod,
)


def _module_docstrings():
    """(qualified name, docstring) of every function, class and class member of the module."""
    for name in sorted(dir(T)):
        obj = getattr(T, name)
        if isinstance(obj, types.BuiltinFunctionType) and obj.__self__ is T:
            yield name, obj.__doc__
        elif isinstance(obj, type) and getattr(builtins, obj.__name__, None) is not obj:
            yield name, obj.__doc__
            for attr, member in sorted(vars(obj).items()):
                if isinstance(member, _MEMBER_KINDS):
                    # A static or class method's text is that of the callable it wraps.
                    doc = getattr(obj, attr).__doc__ if isinstance(member, (staticmethod, classmethod)) else member.__doc__
                    yield f"{name}.{attr}", doc


def _examples():
    parser = doctest.DocTestParser()
    found = {}
    for name, doc in _module_docstrings():
        if isinstance(doc, str) and ">>>" in doc:
            found[name] = doc
            assert parser.get_examples(doc, name), f"{name}: a `>>>` line that doctest does not read as an example"
    return found


EXAMPLES = _examples()


def test_the_main_callables_carry_an_example():
    missing = [name for name in DOCUMENTED if name not in EXAMPLES]
    assert not missing, f"no `>>>` example in the docstring of {missing}"


@pytest.mark.parametrize("name", sorted(EXAMPLES))
def test_docstring_example_prints_what_it_shows(name):
    parser = doctest.DocTestParser()
    for attempt in (1, 2):
        test = parser.get_doctest(EXAMPLES[name], {}, f"tessaryn.{name}", None, 0)
        report = io.StringIO()
        runner = doctest.DocTestRunner(verbose=False, optionflags=doctest.REPORT_NDIFF)
        result = runner.run(test, out=report.write, clear_globs=True)
        assert result.attempted > 0, name
        assert result.failed == 0, f"run {attempt} of the example of {name}:\n{report.getvalue()}"

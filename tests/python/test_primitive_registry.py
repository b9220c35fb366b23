"""The PrimitiveRegistry class: capabilities of the built-in primitives."""

import pytest

import tessaryn

CAPABILITIES = ["simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball",
                "lower_llvm", "lean_theorem", "taylor_model"]
MARKDOWN_HEADER = ("| Primitive | simplify | diff_fwd | diff_rev | numeric_f64 | numeric_ball | "
                   "lower_llvm | lean | taylor_model |")


@pytest.fixture(scope="module")
def registry():
    return tessaryn.PrimitiveRegistry()


def test_capabilities_of_known_and_unknown_names(registry):
    sin = registry.capabilities("sin")
    assert set(sin) == set(CAPABILITIES)
    assert sin["diff_forward"] and sin["diff_reverse"] and sin["numeric_f64"] and sin["numeric_ball"]
    assert sin["lean_theorem"] and not sin["simplify"] and not sin["lower_llvm"]
    acos = registry.capabilities("acos")
    assert acos["diff_forward"] and acos["numeric_ball"] and not acos["lean_theorem"]
    for name in ("re", "im", "arg", "conjugate", "diracdelta"):
        assert not any(registry.capabilities(name)[c] for c in CAPABILITIES[:5]), name
    assert not any(registry.capabilities("no_such_function").values())
    assert not any(registry.capabilities("ln").values())
    assert registry.capabilities("abs") == {**dict.fromkeys(CAPABILITIES, False),
                                            "numeric_f64": True, "numeric_ball": True, "taylor_model": True}
    # taylor_model: whether validated numerics has a rigorous rule.
    assert sin["taylor_model"] and registry.capabilities("exp")["taylor_model"]
    assert not registry.capabilities("floor")["taylor_model"]
    assert registry.capabilities("gamma")["taylor_model"] and registry.capabilities("lambert_w")["taylor_model"]


def test_registration_is_by_exact_name(registry):
    assert registry.is_registered("sin")
    assert registry.is_registered("EllipticPi")
    assert not registry.is_registered("Sin")
    assert not registry.is_registered("no_such_function")
    assert registry.is_registered(name="gamma")


def test_name_must_be_text(registry):
    with pytest.raises(TypeError, match="argument 'name'"):
        registry.capabilities(3)
    with pytest.raises(TypeError, match="argument 'name'"):
        registry.is_registered(None)
    with pytest.raises(TypeError):
        registry.capabilities()


def test_coverage_report_lists_every_primitive_in_byte_order(registry):
    report = registry.coverage_report()
    names = [row["name"] for row in report]
    assert len(report) == 50
    assert names == sorted(names)
    assert names[:10] == ["Chi", "Ci", "Ei", "EllipticE", "EllipticF", "EllipticK", "EllipticPi",
                          "Shi", "Si", "abs"]
    for row in report:
        assert list(row) == ["name"] + CAPABILITIES
        assert {k: row[k] for k in CAPABILITIES} == registry.capabilities(row["name"])
    assert repr(registry) == f"PrimitiveRegistry({len(report)} primitives)"


def test_markdown_report(registry):
    text = registry.coverage_report_markdown()
    lines = text.split("\n")
    assert lines[0] == MARKDOWN_HEADER
    assert lines[1] == "|---|---|---|---|---|---|---|---|---|"
    assert len(lines) == 52 and not text.endswith("\n")
    assert lines[2] == "| Chi | ✗ | ✓ | ✓ | ✓ | ✓ | ✗ | ✗ | ✓ |"  # Chi has a Taylor-model rule
    sin_row = next(l for l in lines if l.startswith("| sin |"))
    assert sin_row == "| sin | ✗ | ✓ | ✓ | ✓ | ✓ | ✗ | ✓ | ✓ |"


def test_default_registry_is_a_new_object():
    a = tessaryn.PrimitiveRegistry.default_registry()
    b = tessaryn.PrimitiveRegistry.default_registry()
    assert a is not b
    assert a.coverage_report() == b.coverage_report()
    assert type(a) is tessaryn.PrimitiveRegistry
    with pytest.raises(TypeError):
        tessaryn.PrimitiveRegistry(1)

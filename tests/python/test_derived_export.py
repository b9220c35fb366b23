"""DerivedResult export: the mode of to_dict/to_json, the step lists of both modes, the
side-condition texts (with the depth guard of the plain printer) and the certificates of
limit, sum and product claims, which are withheld rather than given with a placeholder."""

import json

import pytest

import tessaryn

MODE_MESSAGE = "DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got "


def nested_sin(x, depth):
    """sin(...sin(x)...) of the given depth (x itself has depth 1)."""
    e = x
    for _ in range(depth - 1):
        e = tessaryn.sin(e)
    return e


@pytest.mark.parametrize("mode, shown", [
    ("Full", '"Full"'),
    ("FULL", '"FULL"'),
    ("full ", '"full "'),
    (" compact", '" compact"'),
    ("compact\n", '"compact\\n"'),
    ("", '""'),
    ("ful", '"ful"'),
    ('a"b\\', '"a\\"b\\\\"'),
])
def test_export_mode_is_exactly_full_or_compact(pool, x, mode, shown):
    r = tessaryn.simplify(x + 0)
    for export in (r.to_dict, r.to_json):
        with pytest.raises(ValueError) as info:
            export(mode)
        assert str(info.value) == MODE_MESSAGE + shown
        with pytest.raises(ValueError) as info:
            export(mode=mode)
        assert str(info.value) == MODE_MESSAGE + shown
    # The default is the full mode.
    assert r.to_dict() == r.to_dict("full") == r.to_dict(mode="full")
    assert json.loads(r.to_json()) == r.to_dict("full")
    assert json.loads(r.to_json("compact")) == r.to_dict("compact")


@pytest.mark.parametrize("depth, too_deep", [(1, False), (2, False), (2048, False), (2049, True), (3000, True)])
def test_side_condition_subjects_render_under_the_depth_guard(pool, x, depth, too_deep):
    # b^0 -> 1 needs b != 0: the condition's subject is b, of the given depth.
    base = nested_sin(x, depth)
    r = tessaryn.simplify(base ** 0)
    assert r.value == pool.integer(1)
    # Within the limit a text is the plain form that str() prints.
    subject = f"<expression too deep to render: depth {depth}>" if too_deep else str(base)
    before = f"<expression too deep to render: depth {depth + 1}>" if depth + 1 > 2048 else str(base ** 0)
    step = {"rule": "pow_zero", "before": before, "after": "1", "side_conditions": [subject + " \u2260 0"]}
    [full] = r.steps
    assert list(full) == ["rule", "before", "after", "side_conditions"]
    assert full == step
    assert r.to_dict()["steps"] == [step]
    assert r.to_dict("compact")["steps"] == [{"r": "pow_zero", "s": [subject + " \u2260 0"]}]
    assert r.verification["side_conditions"] == [subject + " \u2260 0"]


def test_step_lists_in_both_modes(pool, x, y):
    cases = [
        # (result, full steps, compact steps)
        (tessaryn.simplify(x), [], []),
        (tessaryn.simplify(x + 0),
         [{"rule": "add_zero", "before": "(x + 0)", "after": "x", "side_conditions": []}],
         [{"r": "add_zero"}]),
        (tessaryn.simplify(y * x ** 0),
         [{"rule": "pow_zero", "before": "x^0", "after": "1", "side_conditions": ["x \u2260 0"]},
          {"rule": "mul_one", "before": "(y * 1)", "after": "y", "side_conditions": []}],
         [{"r": "pow_zero", "s": ["x \u2260 0"]}, {"r": "mul_one"}]),
    ]
    for r, full, compact in cases:
        assert r.steps == full
        assert r.to_dict()["steps"] == full and r.to_dict("compact")["steps"] == compact
        for d in r.to_dict("compact")["steps"]:
            assert list(d) == (["r", "s"] if "s" in d else ["r"])
        # The texts are computed once: every read gives equal, fresh lists.
        assert r.steps == r.steps and r.steps is not r.steps


def test_claim_certificates_are_complete_or_absent(pool, x):
    k = pool.symbol("k", "integer")
    ph = pool.symbol("sorry")          # a name the Lean writer cannot state
    ad = pool.symbol("admit")
    oo = pool.pos_infinity()
    cases = [
        # (result, has a certificate, reason)
        (tessaryn.limit(x, x, oo), True, "emitted"),
        (tessaryn.limit(tessaryn.exp(-x), x, oo), True, "emitted"),
        (tessaryn.limit(ph, ph, oo), False, "withheld_tendsto_shape"),
        (tessaryn.limit(tessaryn.exp(-ad), ad, oo), False, "withheld_tendsto_shape"),
        (tessaryn.sum_indefinite(k, k), True, "emitted"),
        (tessaryn.sum_indefinite(ph * k, k), False, "withheld_gosper_shape"),
        (tessaryn.product_definite(k, k, pool.integer(1), pool.integer(5)), True, "emitted"),
        (tessaryn.simplify(x), False, "withheld_no_derivation"),
    ]
    for r, has, reason in cases:
        cert = r.certificate
        assert (cert is not None) == has, (r, cert)
        assert r.certificate_status["certifiable"] == has and r.certificate_status["reason"] == reason
        assert r.to_dict()["has_certificate"] == has
        if has:
            assert cert and "sorry" not in cert and "admit" not in cert


def test_a_certificate_stopped_by_the_budget_is_computed_again(pool, x):
    # The integral claim's check simplifies under the budget: a step limit of
    # 1 stops it and the access raises that stop; the stopped computation is
    # not kept, so the next access, without a budget, gives the certificate.
    r = tessaryn.integrate_definite(tessaryn.cos(x), x, pool.integer(0), pool.integer(1))
    tessaryn.push_budget(max_steps=1)
    try:
        with pytest.raises(tessaryn.BudgetExceededError) as info:
            r.certificate
    finally:
        tessaryn.pop_budget()
    assert info.value.code == "E-BUDGET-002"
    cert = r.certificate
    fresh = tessaryn.integrate_definite(tessaryn.cos(x), x, pool.integer(0), pool.integer(1)).certificate
    assert cert is not None and cert == fresh
    assert r.certificate_status["certifiable"] and r.to_dict()["has_certificate"]

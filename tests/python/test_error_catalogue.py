"""The error catalogue is the one table of codes: every code the sources of
the core and the binding layer write has its row in
src/error_catalog/catalog_rows.cpp (read from there, never re-typed), and
every remediation variant belongs to a row. What each raised exception
carries is checked family by family in test_raised_remediations*.py."""
from test_error_texts import CODE, catalogue_rows, lex_literals, rel, sources, variant_rows


def codes_in_sources():
    found = {}
    for path in sources("src", "python", "saturation/src"):
        if rel(path).startswith("src/error_catalog/"):
            continue
        # A code literal holds "E-" in the file's text (no code is split
        # across joined literals): the other files need no lexing.
        with open(path, encoding="utf-8") as f:
            if "E-" not in f.read():
                continue
        for lit in lex_literals(path)[1]:
            if CODE.fullmatch(lit.text):
                found.setdefault(lit.text, f"{rel(path)}:{lit.line}")
    return found


def test_every_code_in_the_sources_has_its_row():
    rows = {code for code, _ in catalogue_rows()}
    used = codes_in_sources()
    assert len(used) > 300
    missing = sorted(f"{code} ({origin})" for code, origin in used.items() if code not in rows)
    assert not missing, missing
    assert {code for code, _ in variant_rows()} <= rows

#!/usr/bin/python3
"""The layering check itself: a small tree that breaks each rule once, and
the same tree mended, which must pass (with its notes: an allowance no
include uses, a FLINT include outside src/flint)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import check_layering  # noqa: E402

# Three tiers, lowest first. src/low/top stands above src/high in the
# tables, so an include of src/high from it follows the rows but closes a
# cycle between the top-level folders src/low and src/high.
TABLE = """# Architecture

## Tier 1: ground

| folder | holds | may include | public headers | main header |
|---|---|---|---|---|
| `src/low` | below everything | {low_deps} | `low.h` | {low_main} |

## Tier 2: middle

| folder | holds | may include | public headers | main header |
|---|---|---|---|---|
| `src/high` | above low | `src/low` | `high.h`{extra} | {high_main} |
| `src/low/top` | above high | `src/low`, `src/high` | `top.h` | {top_main} |

## Tier 3: bindings

| folder | holds | may include | public headers | main header |
|---|---|---|---|---|
| `python/lib` | bindings | `src/high` | | |

## Namespaces

| folder | namespaces |
|---|---|
| `src/low` | `low` |
| `src/high` | `high`{high_ns} |
| `src/low/top` | |
| `python/lib` | |

| namespace | folders | why |
|---|---|---|
| `lib` | `python/` | one for the bindings |
"""

CMAKE = """
tessaryn_layer(low{low_deps})
tessaryn_layer(high DEPENDS low LIBS fmt::fmt)
tessaryn_layer(low/top DEPENDS low high)
"""


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)


def tree(root, broken):
    # Broken: src/low's main header has no leading comment, src/high's does
    # not exist, src/low/top names none though it holds a header.
    write(root, "ARCHITECTURE.md", TABLE.format(extra=", `extra.cpp`" if broken else "",
                                                low_deps="`src/high`" if broken else "",
                                                high_ns=", `low`, `gone`" if broken else "",
                                                low_main="`internal.h`" if broken else "`low.h`",
                                                high_main="`gone.h`" if broken else "`high.h`",
                                                top_main="" if broken else "`top.h`"))
    write(root, "src/CMakeLists.txt", CMAKE.format(low_deps=" DEPENDS high" if broken else ""))
    write(root, "src/low/low.h", "// The folder src/low holds what everything stands on.\n#pragma once\nnamespace tessaryn::low {\nint f();\nnamespace detail {\n"
                                 "inline int g() { return 1; }\n}\n}\n")
    write(root, "src/low/top/top.h", '// The folder src/low/top holds the top.\n#include "low/low.h"\nnamespace tessaryn {\nnamespace high {\n'
                                     "struct H;\n}\nnamespace {\nint x = 1;\n}\n}\n")
    write(root, "python/lib/ns.cpp", 'namespace tessaryn::lib {\nextern "C" {\nint y = 2;\n}\n}\n'
                                     "namespace tessaryn::low {\ntemplate <> struct T<int> {};\n}\n")
    write(root, "src/low/internal.h", "#pragma once\n")
    write(root, "src/high/high.h", '// The folder src/high holds the middle.\n#include "low/low.h"\nnamespace tessaryn::high {\ninline int h() { return 0; }\n}\n')
    write(root, "src/high/big.cpp", "#include <flint/fmpz.h>\n")
    write(root, "python/lib/module.cpp", '#include "high/high.h"\n')
    if broken:
        write(root, "src/low/up.cpp", '#include "high/high.h"\n')            # against the order and the tiers
        write(root, "src/high/peek.cpp", '#include "low/internal.h"\n')      # not public
        write(root, "src/high/typo.cpp", '#include "low/missing.h"\n')       # names nothing
        write(root, "src/stray/x.cpp", "int x;\n")                            # no row
        write(root, "python/lib/skip.cpp", '#include "low/low.h"\n')         # skips a layer
        write(root, "src/high/extra.cpp", "int extra;\n")                    # listed as public
        write(root, "src/low/top/up.cpp", '#include "high/high.h"\n')       # closes a folder cycle
        write(root, "src/high/ns.cpp", "namespace tessaryn::high::part {\nint z = 3;\n}\n"  # not listed
                                       "namespace tessaryn::nowhere {\nstruct N;\n}\n"       # listed nowhere
                                       "namespace other {\nvoid f() {}\n}\n")                # outside


def main():
    with tempfile.TemporaryDirectory() as good, tempfile.TemporaryDirectory() as bad:
        tree(good, broken=False)
        tree(bad, broken=True)
        notes, flint_outside = [], set()
        ok = check_layering.check(good, notes, flint_outside)
        found = check_layering.check(bad)
    failures = []
    if ok:
        failures.append(f"a clean tree was refused: {ok}")
    for e in ("ARCHITECTURE.md: src/low/top may include src/high, which no include",
              "src/high/big.cpp:1: #include <flint/fmpz.h> outside src/flint"):
        if not any(n.startswith(e) for n in notes):
            failures.append(f"no note: {e} (got {notes})")
    if flint_outside != {"src/high/big.cpp"}:
        failures.append(f"files with FLINT includes outside src/flint: {flint_outside}")
    expected = [
        "src/low/up.cpp:1", "src/high/peek.cpp:1", "src/high/typo.cpp:1",
        "src/stray/x.cpp", "python/lib/skip.cpp:1",
        "ARCHITECTURE.md: src/high names extra.cpp", "folder cycle among src/high, src/low (",
        "ARCHITECTURE.md: src/low may include src/high, which is not above it",
        # the low tier may neither allow nor include a folder of a higher tier
        "ARCHITECTURE.md: src/low (Tier 1: ground) may include src/high, which is in the higher Tier 2: middle",
        'src/low/up.cpp:1: #include "high/high.h": src/low (Tier 1: ground) includes src/high, '
        "which is in the higher Tier 2: middle",
        "src/high/ns.cpp:1: namespace high::part is not among src/high's namespaces",
        "src/high/ns.cpp:4: declares in namespace nowhere, which no folder",
        "src/high/ns.cpp:7: namespace other outside tessaryn",
        "ARCHITECTURE.md: namespace low listed for src/low, src/high",
        "ARCHITECTURE.md: src/high lists namespace gone, which none of its files defines",
        "ARCHITECTURE.md: main header src/low/internal.h does not start with a comment on the folder",
        "ARCHITECTURE.md: main header src/high/gone.h does not exist",
        "ARCHITECTURE.md: src/low/top names no main header",
    ]
    for e in expected:
        if not any(p.startswith(e) for p in found):
            failures.append(f"not reported: {e} (got {found})")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

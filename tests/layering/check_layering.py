#!/usr/bin/python3
"""Checks the one-way order of folders written in ARCHITECTURE.md.

Reads the tier tables of ARCHITECTURE.md (every table with "folder", "may
include", "public headers" and "main header" columns is one tier, named by
the heading above it, lowest first; their rows in order make one table of
folders),
every `#include "..."` line of the C++ sources under src/, saturation/src/
and python/, and the `tessaryn_layer(...)` lines of src/CMakeLists.txt, and
reports:

  - a source file in a folder the tables do not name;
  - a folder whose "may include" column names a folder that is not above
    it in the tables (the order must be one way);
  - a folder that may include, or includes, a folder of a higher tier (a
    folder stands on its own tier and the tiers below it);
  - an include of a header of another folder that the including folder may
    not include, or that is not among that folder's public headers;
  - an include that resolves to files under two roots, or to none;
  - a src/ folder whose library links other folders than its row says;
  - a .cpp file named in a "public headers" column;
  - a "main header" that is not a header file of the folder itself, or that
    does not start with a comment (the one that says what the folder holds),
    and a folder with header files whose row names no main header (a folder
    without header files leaves the cell empty);
  - a cycle among the top-level folders of src/ and python/ (src/poly with
    src/poly/groebner, src/solver with all of src/solver/..., python/lib, ...):
    folder A -> folder B when a file of A includes a header of B. The table's
    order keeps its own rows acyclic; this keeps the tiers the tree shows
    acyclic too.

and, against the namespace tables of ARCHITECTURE.md (one with "folder"
and "namespaces" columns, one with "namespace" and "folders" columns for
the namespaces several folders share; names relative to `tessaryn`):

  - a namespace block outside `tessaryn` that defines something;
  - a namespace block that defines something in a namespace its folder's
    row does not list (and no shared row gives its folder);
  - a block that only declares or specialises, in a namespace no row lists;
  - a namespace listed for two folders, or listed for a folder no file of
    which defines it.

A namespace block is named by its full name up to its first anonymous,
`detail` or `impl` part: blocks of `tessaryn` itself and of anonymous,
`detail` and `impl` namespaces are free. A block defines something when
its own statements (its nested namespace blocks aside) hold a braced
statement other than a `template <>` specialisation, or a statement with
`=`, or one starting with `using` or `typedef`; otherwise it only declares
(forward declarations) or specialises.

It also prints, without failing:

  - "may include" allowances that no include of the folder uses;
  - includes of FLINT's headers (<flint/...>, arb's <arb...> and <acb...>,
    antic's <antic/...>) in C++ files outside src/flint (and, for antic,
    outside src/nfield), the files a wrapper of src/flint could serve.

Exits with status 1 and one line per finding when anything is wrong.

  check_layering.py [REPO_ROOT]
"""
import os
import re
import sys

ROOTS = ("src", "saturation/src", "python")
PROJECT = "tessaryn"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
FLINT_HEADER = re.compile(r"^(flint/|arb|acb|antic/)")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def names(cell):
    return re.findall(r"`([^`]+)`", cell)


def read_tiers(path):
    """The tier tables: a list of (tier name, rows), lowest first, each row
    (folder, may include, public headers, main header or None). A tier is
    named by the last heading above its table."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    tiers = []
    heading = None
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("#"):
            heading = line.lstrip("#").strip()
        if not (line.startswith("|") and "may include" in line and "public headers" in line):
            i += 1
            continue
        cols = cells(line)
        if "main header" not in cols:
            sys.exit(f"ARCHITECTURE.md: a tier table without a 'main header' column: {line}")
        fi, mi, pi = cols.index("folder"), cols.index("may include"), cols.index("public headers")
        hi = cols.index("main header")
        rows = []
        i += 2
        while i < len(lines) and lines[i].startswith("|"):
            c = cells(lines[i])
            folder = names(c[fi])
            if len(folder) != 1:
                sys.exit(f"ARCHITECTURE.md: a row without exactly one folder: {lines[i]}")
            main = names(c[hi]) if hi < len(c) else []
            if len(main) > 1:
                sys.exit(f"ARCHITECTURE.md: a row with more than one main header: {lines[i]}")
            rows.append((folder[0], names(c[mi]), names(c[pi]), main[0] if main else None))
            i += 1
        tiers.append((heading or f"table {len(tiers) + 1}", rows))
    if not tiers:
        sys.exit("ARCHITECTURE.md: no table with 'may include' and 'public headers' columns")
    return tiers


# Comments, string and character literals (dropped), `template <>`, names
# (with their `::` parts), the punctuation that shapes namespace blocks.
TOKEN = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\''
    r'|template\s*<\s*>|[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*|[{};=]', re.S)
FREE_NAMESPACES = ("", "detail", "impl")


def namespace_blocks(text):
    """(name, line, kind) of every namespace block of a C++ text. `name` is
    the block's full name up to its first anonymous, `detail` or `impl` part
    ("" when that part comes first). `kind` is "defines" when the block's own
    statements (its nested namespace blocks aside) hold a braced statement
    that is not a `template <>` specialisation, or a statement with `=` or
    starting with `using` or `typedef`; "specialises" when they hold only
    `template <>` specialisations besides declarations; else "declares"."""
    toks, line, seen = [], 1, 0
    for m in TOKEN.finditer(text):
        t = m.group(0)
        line += text.count("\n", seen, m.start())
        seen = m.start()
        if not t.startswith(("//", "/*", '"', "'", 'R"')):
            toks.append((re.sub(r"\s+", "", t), line))
    blocks, stack, stmt = [], [], []  # stack: None for other braces, else [parts, line, heads]
    i = 0
    while i < len(toks):
        t, line = toks[i]
        if t == "inline" and i + 1 < len(toks) and toks[i + 1][0] == "namespace":
            i += 1
            t = "namespace"
        if t == "namespace":
            j = i + 1
            name = toks[j][0] if j < len(toks) and toks[j][0] not in "{};=" else ""
            j += 1 if name else 0
            if j < len(toks) and toks[j][0] == "{":
                outer = next((f[0] for f in reversed(stack) if f), [])
                stack.append([outer + (name.split("::") if name else [""]), line, []])
                blocks.append(stack[-1])
                stmt = []
                i = j + 1
                continue
        if t == "{":
            if stmt == ["extern"]:  # extern "C" { ... }: its contents stay in the namespace
                stack.append(stack[-1] if stack else None)
            else:
                if stack and stack[-1]:
                    stack[-1][2].append(stmt[0] if stmt else "")
                stack.append(None)
            stmt = []
        elif t == "}":
            if stack:
                stack.pop()
            stmt = []
        elif t == ";":
            if stack and stack[-1] and ("=" in stmt or stmt[:1] in (["using"], ["typedef"])):
                stack[-1][2].append(stmt[0])
            stmt = []
        else:
            stmt.append(t)
        i += 1
    found = []
    for parts, line, heads in blocks:
        cut = next((k for k, p in enumerate(parts) if p in FREE_NAMESPACES), len(parts))
        if not heads:
            kind = "declares"
        elif all(h == "template<>" for h in heads):
            kind = "specialises"
        else:
            kind = "defines"
        found.append(("::".join(parts[:cut]), line, kind))
    return found


def read_namespaces(path):
    """({folder: {namespace, ...}}, {namespace: [folder or prefix ending in "/", ...]})
    from the namespace tables, names made full with `tessaryn::`."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    own, shared = {}, {}
    i = 0
    while i < len(lines):
        cols = cells(lines[i]) if lines[i].startswith("|") else []
        if "namespaces" in cols and "folder" in cols:
            fi, ni, target = cols.index("folder"), cols.index("namespaces"), "own"
        elif "namespace" in cols and "folders" in cols:
            fi, ni, target = cols.index("folders"), cols.index("namespace"), "shared"
        else:
            i += 1
            continue
        i += 2
        while i < len(lines) and lines[i].startswith("|"):
            c = cells(lines[i])
            full = [f"{PROJECT}::{n}" for n in names(c[ni])]
            if target == "own":
                folder = names(c[fi])
                if len(folder) != 1:
                    sys.exit(f"ARCHITECTURE.md: a namespace row without exactly one folder: {lines[i]}")
                own.setdefault(folder[0], []).extend(full)
            else:
                for n in full:
                    shared.setdefault(n, []).extend(names(c[fi]))
            i += 1
    return own, shared


def check_namespaces(repo, order, problems):
    own, shared = read_namespaces(os.path.join(repo, "ARCHITECTURE.md"))
    if not own:
        problems.append("ARCHITECTURE.md: no table with 'folder' and 'namespaces' columns")
        return
    listed = {}
    for folder, ns in own.items():
        if folder not in order:
            problems.append(f"ARCHITECTURE.md: namespace row of {folder}, which has no tier row")
        for n in ns:
            listed.setdefault(n, []).append(folder)
    for n, fs in sorted(listed.items()):
        if len(fs) > 1 or n in shared:
            problems.append(f"ARCHITECTURE.md: namespace {n[len(PROJECT) + 2:]} listed for {', '.join(fs + shared.get(n, []))}")

    def holds(folder, n):
        if n in own.get(folder, ()):
            return True
        return any(folder == f or (f.endswith("/") and folder.startswith(f)) for f in shared.get(n, ()))

    defined = set()
    for path in sorted(source_files(repo)):
        folder = folder_of(path, order)
        if folder is None:
            continue
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for n, lineno, kind in namespace_blocks(text):
            if n in ("", PROJECT):
                continue
            inside = n.startswith(PROJECT + "::")
            if kind == "defines":
                defined.add((folder, n))
                if not inside:
                    problems.append(f"{path}:{lineno}: namespace {n} outside {PROJECT}")
                elif not holds(folder, n):
                    problems.append(f"{path}:{lineno}: namespace {n[len(PROJECT) + 2:]} is not among "
                                    f"{folder}'s namespaces in ARCHITECTURE.md")
            elif inside and n not in listed and n not in shared:
                problems.append(f"{path}:{lineno}: {kind} in namespace {n[len(PROJECT) + 2:]}, "
                                f"which no folder of ARCHITECTURE.md lists")
    for n, fs in sorted(listed.items()):
        for f in fs:
            if (f, n) not in defined:
                problems.append(f"ARCHITECTURE.md: {f} lists namespace {n[len(PROJECT) + 2:]}, "
                                f"which none of its files defines")
    for n, fs in sorted(shared.items()):
        for f in fs:
            if not f.endswith("/") and (f, n) not in defined:
                problems.append(f"ARCHITECTURE.md: namespace {n[len(PROJECT) + 2:]} shared by {f}, "
                                f"none of whose files defines it")


def leading_comment(path):
    """The text of the // comment lines a file starts with ('' if none)."""
    words = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line.startswith("//"):
                break
            words.append(line[2:].strip())
    return " ".join(w for w in words if w)


def check_main_header(repo, folder, main):
    """The problems of a folder's "main header" cell: it names a header file
    directly in the folder that starts with a comment; it is empty exactly
    when the folder holds no header file."""
    path = os.path.join(repo, folder)
    if not os.path.isdir(path):
        return []
    headers = [n for n in os.listdir(path) if n.endswith((".h", ".hpp"))]
    if main is None:
        if headers:
            return [f"ARCHITECTURE.md: {folder} names no main header"]
        return []
    if "/" in main or not main.endswith((".h", ".hpp")):
        return [f"ARCHITECTURE.md: main header {main} of {folder} is not a header file of the folder itself"]
    if main not in headers:
        return [f"ARCHITECTURE.md: main header {folder}/{main} does not exist"]
    if not leading_comment(os.path.join(path, main)):
        return [f"ARCHITECTURE.md: main header {folder}/{main} does not start with a comment on the folder"]
    return []


def folder_of(path, folders):
    """The longest table folder that contains `path` (relative to the repo)."""
    best = None
    for f in folders:
        if path.startswith(f + "/") and (best is None or len(f) > len(best)):
            best = f
    return best


def top_folder(path):
    """The top-level folder of a src/ or python/ path (src/poly for
    src/poly/groebner/gbpoly.h); None for other roots."""
    parts = path.split("/")
    if parts[0] in ("src", "python") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return None


def cycles(edges):
    """The strongly connected components of more than one folder of the graph
    {folder: {folder, ...}}, each sorted, found without recursion (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges.get(root, ()))))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def source_files(repo):
    for root in ROOTS:
        for dirpath, _, files in os.walk(os.path.join(repo, root)):
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), repo)


def resolve(repo, including, inc):
    """Repo-relative paths an include can name: the including file's own
    directory first (as the compiler searches), then each root."""
    local = os.path.normpath(os.path.join(os.path.dirname(including), inc))
    if os.path.isfile(os.path.join(repo, local)):
        return [local]
    return [os.path.join(root, inc) for root in ROOTS if os.path.isfile(os.path.join(repo, root, inc))]


def cmake_layers(repo):
    """folder -> DEPENDS list of the tessaryn_layer(...) calls."""
    with open(os.path.join(repo, "src", "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"#[^\n]*", "", text)
    layers = {}
    for m in re.finditer(r"\btessaryn_layer\(\s*([^\s)]+)([^)]*)\)", text):
        folder, rest = m.group(1), m.group(2).split()
        if folder == "folder":  # the function's own definition
            continue
        deps, mode = [], None
        for word in rest:
            if word in ("DEPENDS", "LIBS"):
                mode = word
            elif mode == "DEPENDS":
                deps.append(word)
        layers["src/" + folder] = deps
    return layers


def check(repo, notes=None, flint_outside=None):
    """The problems found; the findings that do not fail go to `notes`, the
    files with FLINT includes outside src/flint to `flint_outside`."""
    notes = [] if notes is None else notes
    flint_outside = set() if flint_outside is None else flint_outside
    problems = []
    tiers = read_tiers(os.path.join(repo, "ARCHITECTURE.md"))
    rows = [row for _, tier_rows in tiers for row in tier_rows]
    # folder -> (index of its tier, lowest 0; the tier's name)
    tier_of = {row[0]: (t, name) for t, (name, tier_rows) in enumerate(tiers) for row in tier_rows}
    order = [r[0] for r in rows]
    allowed = {r[0]: set(r[1]) for r in rows}
    public = {r[0]: set(r[2]) for r in rows}
    main_header = {r[0]: r[3] for r in rows}
    if len(set(order)) != len(order):
        problems.append("ARCHITECTURE.md: a folder has two rows")
    for i, (folder, deps, _, _) in enumerate(rows):
        for d in deps:
            if d not in order[:i]:
                problems.append(f"ARCHITECTURE.md: {folder} may include {d}, which is not above it")
            if d in tier_of and tier_of[d][0] > tier_of[folder][0]:
                problems.append(f"ARCHITECTURE.md: {folder} ({tier_of[folder][1]}) may include {d}, "
                                f"which is in the higher {tier_of[d][1]}")
        if not os.path.isdir(os.path.join(repo, folder)):
            problems.append(f"ARCHITECTURE.md: {folder} does not exist")
        for h in public[folder]:
            if not os.path.isfile(os.path.join(repo, folder, h)):
                problems.append(f"ARCHITECTURE.md: public header {folder}/{h} does not exist")
            if h.endswith((".cpp", ".cc")):
                problems.append(f"ARCHITECTURE.md: {folder} names {h} among its public headers, a source file")
        problems.extend(check_main_header(repo, folder, main_header[folder]))

    used = {folder: set() for folder in order}
    # (top folder, top folder) -> the first include that makes the edge.
    top_edges = {}
    for path in sorted(source_files(repo)):
        own = folder_of(path, order)
        if own is None:
            problems.append(f"{path}: in no folder of ARCHITECTURE.md")
            continue
        with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as f:
            for lineno, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    sm = SYSTEM_INCLUDE.match(line)
                    if sm and FLINT_HEADER.match(sm.group(1)):
                        header = sm.group(1)
                        home = ("src/flint", "src/nfield") if header.startswith("antic/") else ("src/flint",)
                        if not any(path.startswith(h + "/") for h in home):
                            notes.append(f"{path}:{lineno}: #include <{header}> outside {' and '.join(home)}")
                            flint_outside.add(path)
                    continue
                inc = m.group(1)
                where = f"{path}:{lineno}: #include \"{inc}\""
                targets = resolve(repo, path, inc)
                if not targets:
                    problems.append(f"{where}: names no file of the project")
                    continue
                if len(targets) > 1:
                    problems.append(f"{where}: ambiguous, names {' and '.join(targets)}")
                    continue
                target = targets[0]
                other = folder_of(target, order)
                if other is None:
                    problems.append(f"{where}: names {target}, in no folder of ARCHITECTURE.md")
                elif other != own:
                    used[own].add(other)
                    if tier_of[other][0] > tier_of[own][0]:
                        problems.append(f"{where}: {own} ({tier_of[own][1]}) includes {other}, "
                                        f"which is in the higher {tier_of[other][1]}")
                    a, b = top_folder(path), top_folder(target)
                    if a and b and a != b:
                        top_edges.setdefault((a, b), f"{path}:{lineno}: #include \"{inc}\"")
                    if other not in allowed[own]:
                        problems.append(f"{where}: {own} may not include {other}")
                    elif os.path.relpath(target, other) not in public[other]:
                        problems.append(f"{where}: not a public header of {other}")

    graph = {}
    for a, b in top_edges:
        graph.setdefault(a, set()).add(b)
    for component in cycles(graph):
        members = set(component)
        edges = [top_edges[(a, b)] for (a, b) in sorted(top_edges) if a in members and b in members]
        problems.append(f"folder cycle among {', '.join(component)} (" + "; ".join(edges) + ")")

    for folder in order:
        for d in sorted(allowed[folder] - used[folder]):
            notes.append(f"ARCHITECTURE.md: {folder} may include {d}, which no include of it uses")

    check_namespaces(repo, order, problems)

    layers = cmake_layers(repo)
    for folder in order:
        if not folder.startswith("src/"):
            continue
        if folder not in layers:
            problems.append(f"src/CMakeLists.txt: no tessaryn_layer({folder[4:]} ...)")
            continue
        # Folders outside src/ (the engine's) are linked through LIBS.
        linked = {"src/" + d for d in layers[folder]}
        own = {d for d in allowed[folder] if d.startswith("src/")}
        if linked != own:
            problems.append(
                f"src/CMakeLists.txt: {folder} links {sorted(linked)}, ARCHITECTURE.md says {sorted(own)}")
    for folder in layers:
        if folder not in allowed:
            problems.append(f"src/CMakeLists.txt: layer {folder} has no row in ARCHITECTURE.md")
    return problems


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    notes, flint_outside = [], set()
    problems = check(os.path.abspath(repo), notes, flint_outside)
    for n in notes:
        print(f"note: {n}")
    unused = sum(1 for n in notes if "no include of it uses" in n)
    flint_lines = len(notes) - unused
    print(f"note: {unused} unused 'may include' allowance(s); {flint_lines} FLINT include(s) "
          f"in {len(flint_outside)} file(s) outside src/flint")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print("layering: every include follows ARCHITECTURE.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Plans the unity batches of the build (cmake/Unity.cmake).

A unity batch compiles several .cpp files of one target as one translation
unit, so their file-local names meet: two files that both define a helper
`parse` in an anonymous namespace, a fixture `F`, a constant `kMax` or a
macro would clash, or worse, overload each other silently. This script reads
each source, collects the names it defines at namespace scope outside its
header declarations (anonymous namespaces, static and const objects, types,
file-scope macros, the classes of gtest's TEST macros), and packs the files
of a target into batches of at most N files so that no two files of a batch
define the same name in the same namespace. Using-declarations and aliases
of one name may repeat where they name the same entity or type, and a file
may follow one with a namespace-scope using-directive only when it makes the
same directive itself or has no code in (and never names) the directive's
namespace (see Scan.clashes). That is why every test file of tests/cpp keeps
its code in a namespace of its own named after the file (tessaryn::<file>
or <file>): its helpers, fixtures, using-directives and using-declarations
then never meet another file's, and the folder's files batch freely.

The scan is a tokenizer with a namespace stack, not a C++ parser: it errs on the
side of seeing a clash. What it misses is caught at build time by
cmake/unity_compile.py, which splits a batch that fails to compile.

Usage: unity_plan.py <batch size> <output.cmake> <target> <file>... [-- <target> <file>...]...
Writes set_source_files_properties(... UNITY_GROUP ...) lines to the output.
"""

import re
import sys

TOKEN = re.compile(
    r"""
    (?P<raw>R"(?P<delim>[^()\\\s]{0,16})\()          # raw string start
  | (?P<str>"(?:[^"\\\n]|\\.)*")                       # string literal
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)              # number (digit separators)
  | (?P<chr>'(?:[^'\\\n]|\\.)*')                       # character literal
  | (?P<id>[A-Za-z_]\w*)
  | (?P<op>::|->|[{}()\[\];,<>=*&~:.])
  | (?P<other>\S)
    """,
    re.VERBOSE,
)

KEYWORDS = {
    "alignas", "alignof", "auto", "bool", "break", "case", "catch", "char", "char8_t", "char16_t",
    "char32_t", "class", "concept", "const", "consteval", "constexpr", "constinit", "const_cast",
    "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do",
    "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float",
    "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
    "noexcept", "nullptr", "operator", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "final", "override",
}

GTEST_TESTS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "FRIEND_TEST"}
GTEST_SUITES = {"INSTANTIATE_TEST_SUITE_P", "INSTANTIATE_TYPED_TEST_SUITE_P", "TYPED_TEST_SUITE",
                "TYPED_TEST_SUITE_P", "REGISTER_TYPED_TEST_SUITE_P", "INSTANTIATE_TEST_CASE_P"}


STRIP = re.compile(
    r"""
    (?P<pp>^[ \t]*\#(?:[^\n\\]|\\.|\\\n)*)      # a preprocessor line and its continuations
  | (?P<line>//[^\n]*)
  | (?P<block>/\*.*?\*/)
  | (?P<raw>R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<str>"(?:[^"\\\n]|\\.)*")
  | (?P<chr>(?<![\w'])'(?:[^'\\\n]|\\.)*')
    """,
    re.M | re.S | re.X,
)
DIRECTIVE = re.compile(r"#\s*(define|undef)\s+(\w+)")


def strip(text):
    """The text without comments and without preprocessor lines, and the
    macros it defines (and does not undefine again)."""
    macros = set()

    def replace(m):
        kind = m.lastgroup if m.lastgroup != "delim" else "raw"
        if m.group("pp") is not None:
            d = DIRECTIVE.match(m.group("pp").lstrip())
            if d:
                (macros.add if d.group(1) == "define" else macros.discard)(d.group(2))
            return "\n" * m.group("pp").count("\n")
        if m.group("line") is not None:
            return " "
        if m.group("block") is not None:
            return " " + "\n" * m.group("block").count("\n")
        if m.group("raw") is not None:
            return '""'
        return m.group(0)

    return STRIP.sub(replace, text), macros


def tokens(code):
    i, n = 0, len(code)
    while i < n:
        m = TOKEN.match(code, i)
        if not m:
            i += 1
            continue
        if m.group("raw") is not None:
            end = code.find(")" + m.group("delim") + '"', m.end())
            i = n if end < 0 else end + len(m.group("delim")) + 2
            yield "str", '""'
            continue
        kind = m.lastgroup
        i = m.end()
        if kind in ("str", "chr", "num"):
            yield kind, m.group(0)
        elif kind == "id":
            yield "id", m.group(0)
        elif kind in ("op", "other"):
            yield "op", m.group(0)


def declared_name(decl):
    """The name a namespace-scope declaration (its tokens up to `;` or the
    opening brace of its body) introduces, or None."""
    toks = list(decl)
    # Drop template heads.
    while toks and toks[0] == "template":
        depth, k = 0, 1
        while k < len(toks):
            if toks[k] == "<":
                depth += 1
            elif toks[k] == ">":
                depth -= 1
                if depth == 0:
                    break
            k += 1
        toks = toks[k + 1:]
    if not toks:
        return None
    if toks[0] in ("using",):
        if len(toks) > 2 and toks[1] != "namespace" and toks[2] == "=":
            return toks[1]
        return None
    if toks[0] in ("namespace", "static_assert", "extern", "friend"):
        return None
    for kw in ("struct", "class", "union", "enum"):
        if kw in toks[:4]:
            k = toks.index(kw) + 1
            while k < len(toks) and toks[k] in ("class", "struct", "alignas", "[[", "final"):
                k += 1
            if k < len(toks) and re.match(r"[A-Za-z_]\w*$", toks[k]):
                # `struct S s = ...;` declares s; `struct S` / `struct S {` declares S.
                return toks[k]
            return None
    if toks[0] == "typedef":
        ids = [t for t in toks if re.match(r"[A-Za-z_]\w*$", t) and t not in KEYWORDS]
        return ids[-1] if ids else None
    if toks[0] in GTEST_TESTS and len(toks) >= 6 and toks[1] == "(":
        return f"{toks[2]}_{toks[4]}_Test"
    if toks[0] in GTEST_SUITES and len(toks) >= 4 and toks[1] == "(":
        args = [t for t in toks[2:8] if re.match(r"\w+$", t)]
        return toks[0] + "_" + "_".join(args[:2])
    # A function or variable: the identifier before the first `(` or the
    # initializer, skipping template arguments.
    prev = None
    depth = 0
    for k, t in enumerate(toks):
        if t == "<" and prev is not None and re.match(r"\w+$", prev):
            depth += 1
        elif t == ">" and depth > 0:
            depth -= 1
        elif depth == 0 and t in ("(", "=", "{", "[", ";", ":"):
            if t == ":" and k + 1 < len(toks) and toks[k + 1] == ":":
                prev = t
                continue
            if prev == "operator" or (k >= 2 and toks[k - 2] == "operator"):
                return None  # operators: overloaded by design
            if prev is not None and re.match(r"[A-Za-z_]\w*$", prev) and prev not in KEYWORDS:
                if k >= 2 and toks[k - 2] == "::":
                    return None  # an out-of-line member or a qualified definition
                if re.match(r"[A-Z][A-Z0-9_]+$", prev) and k == 1:
                    return None  # a macro call at namespace scope
                return prev
            return None
        prev = t
    # A variable with a braced initializer: `constexpr Spec kArgs{...}`.
    if prev is not None and depth == 0 and re.match(r"[A-Za-z_]\w*$", prev) and prev not in KEYWORDS \
            and len(toks) >= 2 and toks[-2] != "::":
        return prev
    return None


class Scan:
    """What one source file brings into a batch."""

    def __init__(self):
        self.keys = set()     # (namespace, name) it defines
        self.usings = {}      # (namespace, name) -> the entities its using-declarations at namespace scope name
        self.typedefs = {}    # (namespace, name) -> the type its aliases and typedefs name
        self.idents = set()   # every identifier it mentions
        self.macros = set()   # macros it defines and leaves defined
        self.directives = set()  # (namespace, nominated namespace) of its using-directives
        self.namespaces = set()  # the namespaces it has code in ("" for the global one)
        self.flint = False    # includes FLINT, arb or antic (their macros break LLVM's headers)
        self.llvm = False     # includes LLVM

    def names(self):
        return {k[1] for k in self.keys} | {k[1] for k in self.typedefs}

    def clashes(self, other):
        """Whether other, coming after this file (or batch), may not join it.

        A using-directive reaches the code of every file after it that is in
        the directive's namespace or one nested in it, or that names that
        namespace: such a file may follow one only when it makes the same
        directive itself, so that it sees what it would see alone. A file
        whose code is all in other namespaces, and that never names the
        directive's, is out of its reach. Likewise a
        using-declaration or an alias meets only files that do not mention
        its name or declare it the same way (a repeated alias of the same
        type, or using-declaration of the same entity, is valid)."""
        for ns, _ in self.directives - other.directives:
            if other.reached_by(ns):
                return True
        if (self.flint and other.llvm) or (self.llvm and other.flint):
            return True
        if self.keys & other.keys:
            return True
        if self.macros & other.idents or other.macros & self.idents:
            return True
        # A using-declaration or an alias hides the same name of an outer
        # namespace from the code after it in its namespace: a file that
        # mentions the name there may follow only if it makes the same
        # declaration itself.
        for a, b in ((self, other), (other, self)):
            for key, targets in a.usings.items():
                if key[1] in b.idents and b.reached_by(key[0]) and b.usings.get(key) != targets:
                    return True
            for key, target in a.typedefs.items():
                if key[1] in b.idents and b.reached_by(key[0]) and b.typedefs.get(key) != target:
                    return True
        return False

    def reached_by(self, ns):
        """Whether a using-directive, using-declaration or alias in namespace
        ns (of another file of the batch) may change what a name in this file
        means."""
        if ns == "":
            return True
        if any(o == ns or o.startswith(ns + "::") for o in self.namespaces):
            return True
        # A qualified name ns::x (or one through an alias of ns) sees it too.
        return ns.rpartition("::")[2] in self.idents

    def merge(self, other):
        self.keys |= other.keys
        for key, targets in other.usings.items():
            self.usings.setdefault(key, set()).update(targets)
        for key, target in other.typedefs.items():
            self.typedefs.setdefault(key, target)
        self.idents |= other.idents
        self.macros |= other.macros
        self.directives |= other.directives
        self.namespaces |= other.namespaces
        self.flint |= other.flint
        self.llvm |= other.llvm


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def scan(path):
    """What the source file at path defines and mentions."""
    result = Scan()
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        result.keys.add(("#file", path))  # unreadable: a batch of its own
        return result
    for inc in INCLUDE.findall(text):
        if inc.startswith(("flint/", "antic/", "arb", "acb")) or inc in ("arf.h", "mag.h"):
            result.flint = True
        if inc.startswith(("llvm/", "llvm-c/")):
            result.llvm = True
    code, macros = strip(text)
    result.keys |= {("#macro", m) for m in macros}
    result.macros |= macros
    keys = result.keys
    # The open namespaces (name "" when anonymous); braces of anything else
    # are counted in `inner` and their contents skipped.
    stack = []
    decl = []
    pending_ns = None  # a namespace head seen, waiting for its brace
    paren = 0
    inner = 0  # braces open inside the innermost namespace
    for kind, t in tokens(code):
        if kind == "id":
            result.idents.add(t)
        if inner:
            if t == "{":
                inner += 1
            elif t == "}":
                inner -= 1
                if inner == 0:
                    decl = []
            continue
        if t == "(":
            paren += 1
        elif t == ")":
            paren = max(0, paren - 1)
        elif paren > 0:
            decl.append(t)  # inside parentheses, braces included
            continue
        if t == "namespace" and (not decl or decl == ["inline"]):
            pending_ns = []
            continue
        if pending_ns is not None:
            if t == "{":
                stack.append("".join(pending_ns))
                pending_ns = None
                decl = []
            elif t in (";", "="):  # a namespace alias
                pending_ns = None
                decl = []
            else:
                pending_ns.append(t)
            continue
        if t == "}":
            if stack:
                stack.pop()
            decl = []
            continue
        if t == ";" and paren == 0:
            record(result, stack, decl)
            decl = []
            continue
        if t == "{" and paren == 0:
            record(result, stack, decl)
            # A class body, an enum body, a function body, a braced
            # initializer: none is namespace scope.
            inner = 1
            decl = []
            continue
        decl.append(t)
    return result


def record(result, stack, decl):
    if not decl:
        return
    namespace = "::".join(e for e in stack if e)
    result.namespaces.add(namespace)
    if decl[0] == "using" and len(decl) > 1 and decl[1] == "namespace":
        # `using namespace N;` at namespace scope stays in force for the
        # files after this one in a batch.
        result.directives.add((namespace, "".join(decl[2:])))
        return
    if decl[0] == "using" and "namespace" not in decl:
        if len(decl) > 2 and decl[2] == "=":
            # An alias: a valid redeclaration where it names the same type.
            if re.match(r"[A-Za-z_]\w*$", decl[1]):
                result.typedefs[(namespace, decl[1])] = " ".join(decl[3:])
            return
        # A using-declaration: brings another namespace's entity in under its
        # own name.
        name = decl[-1]
        if re.match(r"[A-Za-z_]\w*$", name):
            result.usings.setdefault((namespace, name), set()).add(" ".join(decl[1:]))
        return
    keys = result.keys
    name = declared_name(decl)
    if name is None:
        return
    anonymous = "" in stack
    # Functions with external linkage in named namespaces are defined once
    # for the whole program: the linker already keeps them apart. Everything
    # else that is defined here is the file's own.
    is_type = any(k in decl[:4] for k in ("struct", "class", "union", "enum", "using", "typedef"))
    internal = anonymous or "static" in decl or "constexpr" in decl or "const" in decl[:3] or is_type
    gtest = decl[0] in GTEST_TESTS or decl[0] in GTEST_SUITES
    if internal or gtest or "(" not in decl:
        keys.add((namespace, name))


def plan(files, size):
    """Batches (lists of indices into files) of files that do not clash."""
    scans = [scan(f) for f in files]
    batches = []  # [indices, merged Scan]
    for i, sc in enumerate(scans):
        for b in batches:
            if len(b[0]) < size and not b[1].clashes(sc):
                b[0].append(i)
                b[1].merge(sc)
                break
        else:
            merged = Scan()
            merged.merge(sc)
            batches.append([[i], merged])
    return [b[0] for b in batches]


def main(argv):
    size = int(argv[1])
    out = argv[2]
    groups = []
    rest = argv[3:]
    while rest:
        if "--" in rest:
            k = rest.index("--")
            chunk, rest = rest[:k], rest[k + 1:]
        else:
            chunk, rest = rest, []
        if not chunk:
            continue
        # In the target's order: CMake includes a batch's files in that
        # order, and a file's using-directive reaches only the files after it.
        target, files = chunk[0], chunk[1:]
        for g, batch in enumerate(plan(files, size)):
            if len(batch) < 2:
                continue  # alone: compiled as it is
            groups.append((target, f"{g}", [files[i] for i in batch]))
    lines = ["# Written by cmake/unity_plan.py at configure time.\n"]
    for target, name, members in groups:
        quoted = " ".join(f'"{m}"' for m in members)
        lines.append(f"set_source_files_properties({quoted} TARGET_DIRECTORY {target} "
                     f"PROPERTIES UNITY_GROUP {name})\n")
    text = "".join(lines)
    try:
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""The README's "First steps" code runs and prints what its comments say.

The section runs from the line "## First steps" to the next line that starts
with "## ". Its ```python blocks run in order, in one namespace, inside a
fresh temporary working directory (the first block writes my.pool there).
Each top-level statement runs on its own with its standard output captured.

Which comments are checked: a statement on one line that is a call of
print(...) and ends in a comment. The expected output is the comment's text
up to its first "--" (what follows "--" is prose), stripped of blanks; it
must equal the captured output less its final newline exactly. A comment that
begins with "--" is prose only and is not checked (as for a print of several
lines). Comments on other statements are prose and are not checked.
"""
import ast
import contextlib
import io
import os
import re
import tokenize

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def _first_steps_blocks():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("\n## First steps\n")
    end = text.find("\n## ", start + 1)
    section = text[start:end if end >= 0 else len(text)]
    return re.findall(r"^```python\n(.*?)^```$", section, flags=re.S | re.M)


def _comments(source):
    """Line number -> the text of the comment that ends that line."""
    out = {}
    for tok in tokenize.generate_tokens(io.StringIO(source).readline):
        if tok.type == tokenize.COMMENT:
            out[tok.start[0]] = tok.string[1:]
    return out


def _expected(comment):
    value = comment.split("--", 1)[0].strip()
    return value or None


def _is_print(stmt):
    return (isinstance(stmt, ast.Expr) and isinstance(stmt.value, ast.Call)
            and isinstance(stmt.value.func, ast.Name) and stmt.value.func.id == "print")


def test_first_steps_blocks_run_and_print_what_they_say(tmp_path, monkeypatch):
    blocks = _first_steps_blocks()
    assert len(blocks) >= 2, "the First steps section lost its python blocks"
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__readme__"}
    checked, wrong = 0, []
    for number, source in enumerate(blocks, 1):
        comments = _comments(source)
        for stmt in ast.parse(source).body:
            code = compile(ast.Module(body=[stmt], type_ignores=[]), f"README block {number}", "exec")
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                exec(code, namespace)
            if not (_is_print(stmt) and stmt.lineno == stmt.end_lineno and stmt.lineno in comments):
                continue
            want = _expected(comments[stmt.lineno])
            if want is None:
                continue
            checked += 1
            got = out.getvalue()[:-1] if out.getvalue().endswith("\n") else out.getvalue()
            if got != want:
                line = source.splitlines()[stmt.lineno - 1]
                wrong.append(f"block {number}: {line}\n  says:   {want}\n  prints: {got}")
    assert (tmp_path / "my.pool").is_file()
    assert not wrong, "\n".join(wrong)
    # Eight lines show their output today; none of them may stop being checked.
    assert checked >= 8, checked

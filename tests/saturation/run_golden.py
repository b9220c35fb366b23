#!/usr/bin/python3
"""Golden-file tests of saturation_run.

Each case is NAME.sat (a program of the engine; `.sat` is the extension of
engine programs here) in the cases folder; its first line names the mode
(`; mode: parse`, `desugar`, `check` or `run`). NAME.out holds the expected
standard output (absent: empty). NAME.err, when present, holds the expected
standard error and the run must exit with status 1; when absent the run must
exit with 0 and print nothing on standard error. Cases run with the cases
folder as working directory, so file names in spans and includes are relative.
"""
import difflib
import pathlib
import subprocess
import sys


def main() -> int:
    driver, cases_dir = sys.argv[1], pathlib.Path(sys.argv[2])
    cases = sorted(cases_dir.glob("*.sat"))
    if not cases:
        print(f"no cases in {cases_dir}")
        return 1
    failures = 0
    for case in cases:
        first = case.read_text(encoding="utf-8").splitlines()[0]
        if not first.startswith("; mode: "):
            print(f"{case.name}: first line must be '; mode: <mode>'")
            failures += 1
            continue
        mode = first[len("; mode: "):].strip()
        args = [driver] + ([] if mode == "run" else [f"--{mode}"]) + [case.name]
        proc = subprocess.run(args, cwd=cases_dir, capture_output=True, timeout=120)
        out_file, err_file = case.with_suffix(".out"), case.with_suffix(".err")
        want_out = out_file.read_bytes() if out_file.exists() else b""
        want_err = err_file.read_bytes() if err_file.exists() else b""
        want_code = 1 if err_file.exists() else 0
        problems = []
        if proc.returncode != want_code:
            problems.append(f"exit status {proc.returncode}, expected {want_code}")
        for label, got, want in (("stdout", proc.stdout, want_out), ("stderr", proc.stderr, want_err)):
            if got != want:
                diff = difflib.unified_diff(want.decode(errors="replace").splitlines(True),
                                            got.decode(errors="replace").splitlines(True),
                                            f"expected {label}", f"actual {label}")
                problems.append("".join(diff))
        if problems:
            failures += 1
            print(f"FAIL {case.name}")
            for p in problems:
                print(p)
        else:
            print(f"ok   {case.name}")
    print(f"{len(cases) - failures} of {len(cases)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

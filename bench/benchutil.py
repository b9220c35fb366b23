"""Timing helpers shared by the Python benchmark scripts (run them as
`python3 bench/<script>.py`, so this folder is on sys.path)."""

import os
import sys
import time

import tessaryn


def timed(fn, runs=5, budget=5.0, clock=time.perf_counter):
    """(fastest time, last result) of up to `runs` calls of fn, stopping early
    once the calls together took more than `budget` seconds of `clock`."""
    times = []
    out = None
    for _ in range(runs):
        t = clock()
        out = fn()
        times.append(clock() - t)
        if sum(times) > budget:
            break
    return min(times), out


def best(fn, runs=5, budget=5.0, clock=time.perf_counter):
    """The fastest time of `timed`."""
    return timed(fn, runs, budget, clock)[0]


def bench_program(name):
    """build/bench/<name> beside the module's build/python."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(tessaryn.__file__)))
    path = os.path.join(build, "bench", name)
    if not os.path.exists(path):
        sys.exit(f"{path} not found: build the {name} target first")
    return path


def child_times(python, child_source, lines, limit):
    """Runs `child_source` in `python` (another interpreter, e.g. one with
    SymPy), which prints "ready", then answers each line it reads with a JSON
    pair [seconds, answered]. Returns one (seconds, answered) pair per line;
    a line the child does not answer within `limit` seconds counts as
    (limit, False), and the child is restarted for the next line."""
    import json
    import select
    import subprocess

    def start():
        p = subprocess.Popen([python, "-c", child_source], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        assert p.stdout.readline().strip() == "ready"
        return p

    out = []
    child = start()
    for line in lines:
        child.stdin.write(line + "\n")
        child.stdin.flush()
        ready, _, _ = select.select([child.stdout], [], [], limit)
        if not ready:
            child.kill()
            child.wait()
            out.append((limit, False))
            child = start()
            continue
        t, ok = json.loads(child.stdout.readline())
        out.append((min(t, limit), bool(ok)))
    child.stdin.close()
    child.wait()
    return out


def katsura(n):
    """The variables x0 .. xn and the n + 1 equations of katsura-n as texts
    (Singular's syntax, also read by the scripts' own parsers)."""
    v = [f"x{i}" for i in range(n + 1)]
    eqs = [v[0] + "".join(f"+2*{v[i]}" for i in range(1, n + 1)) + "-1"]
    for m in range(n):
        terms = []
        for l in range(-n, n + 1):
            a, b = abs(l), abs(m - l)
            if a <= n and b <= n:
                terms.append(f"{v[a]}*{v[b]}")
        eqs.append("+".join(terms) + f"-{v[m]}")
    return v, eqs


def run_singular(script, timeout=None):
    """The standard output of `Singular -q` running `script` (which ends with
    quit;) from a temporary file; a failing run raises."""
    import subprocess
    import tempfile

    with tempfile.NamedTemporaryFile("w", suffix=".sing", delete=False) as f:
        f.write(script)
        path = f.name
    try:
        return subprocess.run(["Singular", "-q", path], capture_output=True, text=True, check=True,
                              timeout=timeout).stdout
    finally:
        os.unlink(path)


def maxima_zeilberger_seconds(maxima, term, limit):
    """Seconds of Maxima's Zeilberger(term, k, n) (share package zeilberger)
    timed around the call alone, or None when Maxima is missing, passes
    `limit` seconds or prints no time."""
    import subprocess

    script = ("load(zeilberger)$ display2d:false$ t0: elapsed_real_time()$ "
              f"r: Zeilberger({term}, k, n)$ t1: elapsed_real_time()$ print(\"TIME\", t1 - t0)$")
    try:
        out = subprocess.run([maxima, "--very-quiet", "--batch-string", script], capture_output=True, text=True,
                             timeout=limit).stdout
    except (subprocess.TimeoutExpired, FileNotFoundError):
        return None
    for line in out.splitlines():
        if line.startswith("TIME"):
            return float(line.split()[1])
    return None


def count_nodes(e):
    """Distinct nodes of a tessaryn expression (each shared node once)."""
    seen, stack = set(), [e]
    while stack:
        n = stack.pop()
        if n in seen:
            continue
        seen.add(n)
        for c in n.node()[1:]:
            if isinstance(c, list):
                stack.extend(a for a in c if isinstance(a, tessaryn.Expr))
            elif isinstance(c, tessaryn.Expr):
                stack.append(c)
    return len(seen)
